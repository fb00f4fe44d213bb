#include "host/patch_runner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "host/audio_instance.h"
#include "host/host_error.h"
#include "host/module_creation.h"
#include "host/plugin_library.h"
#include "runtime/audio/reserve_written.h"

namespace pqhost {

struct PatchRunner::Node {
    const PatchModule* module = nullptr;
    size_t index = 0;                       // the module's place in patch order
    int32_t voice = -1;                     // the voice this copy plays, -1 outside the voices
    std::unique_ptr<AudioInstance> audio;   // audio modules
    std::unique_ptr<GuiModuleInstance> gui; // GUI modules
    // Unconnected audio inputs hold a constant the host writes into their buffers.
    std::map<int32_t, float> constants;
    // Connected audio inputs: (input pin id, source node, source pin id). An input fed by the
    // copies of a voice module takes their sum (`add` for all but the first), and streams
    // while any of them streams.
    struct Feed {
        int32_t pin;
        Node* source;
        int32_t sourcePin;
        bool add;
        bool streaming = false;
    };
    std::vector<Feed> feeds;
    // Whether a streaming change of `source` into `pin` changes what the input does: always for
    // a single feed; for a sum, when the first source starts or when the last one has stopped
    // (a new constant).
    bool passStreaming(int32_t pin, const Node* source, bool streaming) {
        int32_t feeding = 0, before = 0, after = 0;
        for (Feed& feed : feeds) {
            if (feed.pin != pin) continue;
            ++feeding;
            before += feed.streaming;
            if (feed.source == source) feed.streaming = streaming;
            after += feed.streaming;
        }
        if (feeding <= 1) return true;
        return streaming ? before == 0 : after == 0;
    }
    // What each input took from the window, the timeline and notes in the coming block: the
    // last sample a value landed at, and a value (a number, not a wave) that waits for the
    // block after.
    struct Landing {
        const PinInfo* pin;
        int32_t lastOffset = -1;
        bool waiting = false;
        uint8_t size = 0;
        uint8_t bytes[8] = {};
    };
    std::vector<Landing> landings;
    Landing* landing(int32_t pin) {
        for (Landing& l : landings)
            if (l.pin->id == pin) return &l;
        return nullptr;
    }
    // Constants that change inside the current block: (pin, offset, value).
    struct Change {
        int32_t pin, offset;
        float value;
    };
    std::vector<Change> changes;
    std::vector<float*> outputs; // audio output buffers, checked while running live
    int32_t openResult = gmpi::kMpOk;
    std::atomic<int32_t> fault{0}; // a PatchRunner::Fault; written by the audio thread
};

PatchRunner::PatchRunner(const Patch& patch) : patch_(patch), allocator_(patch.voices.count) {
    engine_ = std::make_unique<AudioEngine>(patch.sampleRate, patch.blockSize);
    createModules();
    layOutPointedFaces();
    wireConnections();
    orderModules();
    prepareFirstBlock();
    started_ = true;
}

void PatchRunner::fail(const std::string& what) const {
    throw HostError(patch_.file.string() + ": " + what);
}

// Loads each library once and creates every module; audio modules get their audio buffers,
// unconnected inputs the constant the patch or the pin's default gives them.
void PatchRunner::createModules() {
    std::map<std::string, PluginLibrary*> loaded;
    const auto styleSheet =
        patch_.styleSheet.empty() ? nullptr : std::make_shared<const std::string>(patch_.styleSheet);
    moduleNodes_.resize(patch_.modules.size());
    for (size_t index = 0; index < patch_.modules.size(); ++index) {
        const PatchModule& module = patch_.modules[index];
        const bool voiced = patch_.voices.has(index);
        for (int32_t voice = 0; voice < (voiced ? patch_.voices.count : 1); ++voice) {
            const std::string key = module.libraryPath.string();
            if (!loaded.count(key)) {
                try {
                    libraries_.push_back(std::make_unique<PluginLibrary>(key));
                } catch (const HostError& e) {
                    fail("module \"" + module.name + "\": " + e.what());
                }
                loaded[key] = libraries_.back().get();
            }
            PluginLibrary& library = *loaded[key];
            auto node = std::make_unique<Node>();
            node->module = &module;
            node->index = index;
            node->voice = voiced ? voice : -1;
            moduleNodes_[index].push_back(node.get());
            gmpi::IMpUnknown* host = nullptr;
            if (module.subtype != gmpi::kSubtypeAudio) {
                node->gui = std::make_unique<GuiModuleInstance>();
                if (styleSheet) node->gui->setStyleSheet(styleSheet);
                host = node->gui->hostObject();
            } else {
                node->audio = std::make_unique<AudioInstance>(
                    *engine_,
                    voiced ? module.name + " (voice " + std::to_string(voice + 1) + ")" : module.name);
                host = node->audio->hostObject();
            }
            const CreatedModule made = createModule(library, module.id, module.subtype, host);
            if (made.result != gmpi::kMpOk || made.object == nullptr ||
                (node->gui && !node->gui->attach(made.object, module.subtype)))
                fail("module \"" + module.name + "\": " + module.library + " could not create \"" +
                     toUtf8(module.id) + "\" (result " + std::to_string(made.result) + ")");
            if (node->gui) {
                nodes_.push_back(std::move(node));
                continue;
            }
            node->audio->attach(made.object, made.hostGivenAtCreation);
            for (const PinInfo& pin : module.info->pins) {
                if (pin.direction == gmpi::kDirectionIn) node->landings.push_back({&pin});
                if (pin.datatype != gmpi::kDatatypeAudio) continue;
                float* buffer = node->audio->addAudioPin(pin.id);
                if (pin.direction != gmpi::kDirectionIn) node->outputs.push_back(buffer);
                if (pin.direction == gmpi::kDirectionIn) {
                    float value = 0;
                    // Notes' gate is closed until a note opens it.
                    if (!pin.defaultValue.empty() &&
                        !(index == patch_.notes.gate.module && &pin == patch_.notes.gate.pin))
                        value = std::stof(pin.defaultValue);
                    for (const auto& [id, bytes] : module.values)
                        if (id == pin.id) std::memcpy(&value, bytes.data(), 4);
                    node->constants[pin.id] = value;
                    std::fill(buffer, buffer + patch_.blockSize, value);
                }
            }
            nodes_.push_back(std::move(node));
        }
    }

    const auto needFace = [&](size_t module, const char* what) {
        if (!first(module).gui->hasFace())
            fail("module \"" + patch_.modules[module].name + "\" has no face to " + what);
    };
    for (const PatchPointer& p : patch_.pointer)
        needFace(p.module, "point at");
    for (const PatchFace& f : patch_.faces)
        needFace(f.module, "paint");
}

// A face that the patch points at lies on the editor's surface from the start, at the size
// of its first picture (or 256 x 100 without one), as a host lays out its faces before
// the user can reach them.
void PatchRunner::layOutPointedFaces() {
    for (const PatchPointer& p : patch_.pointer) {
        GuiModuleInstance& gui = *first(p.module).gui;
        if (gui.arranged()) continue;
        gmpi_gui_api::Size size{256.0f, 100.0f};
        for (const PatchFace& f : patch_.faces)
            if (f.module == p.module) {
                size = {float(f.width), float(f.height)};
                break;
            }
        gui.measure(size);
        gui.arrange({0.0f, 0.0f, size.width, size.height});
    }
}

std::span<PatchRunner::Node* const> PatchRunner::reach(const Node& from, size_t module) const {
    const std::vector<Node*>& copies = moduleNodes_[module];
    if (from.voice >= 0 && copies.size() > 1) return {&copies[size_t(from.voice)], 1};
    return copies;
}

PatchRunner::Node& PatchRunner::voiceNode(size_t module, int32_t voice) const {
    const std::vector<Node*>& copies = moduleNodes_[module];
    return *copies[std::min(size_t(std::max(voice, 0)), copies.size() - 1)];
}

// Audio connections feed buffers; what each module sends is routed: streaming to fed audio
// inputs, values to control inputs. Between voice modules each voice keeps to itself; from
// outside the voices every copy is reached; out of the voices audio is summed.
void PatchRunner::wireConnections() {
    for (const PatchConnection& c : patch_.connections) {
        if (c.to.pin->datatype != gmpi::kDatatypeAudio || !first(c.from.module).audio) continue;
        for (Node* from : moduleNodes_[c.from.module])
            for (Node* to : reach(*from, c.to.module)) {
                to->constants.erase(c.to.pin->id);
                const bool add = std::any_of(to->feeds.begin(), to->feeds.end(),
                                             [&](const Node::Feed& f) { return f.pin == c.to.pin->id; });
                to->feeds.push_back({c.to.pin->id, from, c.from.pin->id, add});
            }
    }
    for (auto& node : nodes_) {
        const size_t index = node->index;
        if (node->gui) {
            node->gui->setValueCallback([this, index](int32_t pinId, const std::vector<uint8_t>& bytes) {
                routeGuiValue(index, pinId, bytes);
            });
            // Values the module set while it initialised travel now that every module exists.
            for (const GuiPinValue& early : std::vector<GuiPinValue>(node->gui->sent()))
                routeGuiValue(index, early.pinId, early.bytes);
            continue;
        }
        Node* self = node.get();
        node->audio->onValue = [this, self](const PinValueView& value) {
            for (const PatchConnection& c : patch_.connections)
                if (c.from.module == self->index && c.from.pin->id == value.pinId &&
                    c.to.pin->datatype != gmpi::kDatatypeAudio)
                    for (Node* to : reach(*self, c.to.module))
                        if (to->audio)
                            to->audio->queueEvent(value.time, gmpi::kEventPinSet, c.to.pin->id, value.data,
                                                  value.size);
        };
        node->audio->onStreaming = [this, self](const StreamingRecord& s) {
            for (const PatchConnection& c : patch_.connections)
                if (c.from.module == self->index && c.from.pin->id == s.pinId)
                    for (Node* to : reach(*self, c.to.module))
                        if (to->audio && to->passStreaming(c.to.pin->id, self, s.streaming))
                            to->audio->queueStreaming(s.time, c.to.pin->id, s.streaming);
        };
    }
}

// Sources run before what they feed where the connections allow; loops keep patch order. A
// voice module's copies run one after the other.
void PatchRunner::orderModules() {
    const size_t modules = patch_.modules.size();
    std::vector<int> pending(modules, 0);
    for (const PatchConnection& c : patch_.connections)
        ++pending[c.to.module];
    std::vector<bool> placed(modules, false);
    for (size_t done = 0; done < modules; ++done) {
        size_t pick = modules;
        for (size_t i = 0; i < modules && pick == modules; ++i)
            if (!placed[i] && pending[i] == 0) pick = i;
        if (pick == modules)
            for (size_t i = 0; i < modules && pick == modules; ++i)
                if (!placed[i]) pick = i;
        placed[pick] = true;
        order_.insert(order_.end(), moduleNodes_[pick].begin(), moduleNodes_[pick].end());
        for (const PatchConnection& c : patch_.connections)
            if (c.from.module == pick) --pending[c.to.module];
    }
}

// The first block: initial values, the constant state of unconnected audio inputs, graph start.
void PatchRunner::prepareFirstBlock() {
    // Entries named by their text must be in the lists the modules show once they exist.
    for (const PatchSelection& selection : patch_.selections)
        selectionBytes(selection);

    for (auto& node : nodes_) {
        if (node->gui) {
            // GUI pins take their values in pin order, as a host loading a patch gives them.
            const size_t index = node->index;
            auto values = node->module->values;
            std::stable_sort(values.begin(), values.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& [id, bytes] : values)
                if (const PinInfo* pin = node->module->info->findPin(id)) giveGuiValue(index, *pin, bytes);
            for (const PatchSelection& selection : patch_.selections)
                if (selection.initial && selection.module == index)
                    giveGuiValue(index, *selection.pin, selectionBytes(selection));
            continue;
        }
        node->openResult = node->audio->open();
        for (const auto& [id, bytes] : node->module->values) {
            if (node->constants.count(id)) continue;
            const PinInfo* pin = node->module->info->findPin(id);
            if (pin && pin->datatype == gmpi::kDatatypeAudio)
                continue; // a connected audio input follows its source
            node->audio->queueEvent(0, gmpi::kEventPinSet, id, bytes.data(), int32_t(bytes.size()));
        }
        // Notes' gate is closed until a note opens it (an audio input's constant is 0 already).
        const PinInfo* gate = patch_.notes.gate.pin;
        if (gate != nullptr && patch_.notes.gate.module == node->index &&
            gate->datatype != gmpi::kDatatypeAudio &&
            std::none_of(node->module->values.begin(), node->module->values.end(),
                         [&](const auto& v) { return v.first == gate->id; }))
            node->audio->queueValue(0, gate->id, 0.0f);
        for (const auto& [id, value] : node->constants)
            node->audio->queueStreaming(0, id, false);
        node->audio->queueGraphStart(0);
    }
    sums_.reserve(patch_.outputs.size());
    for (const PinRef& out : patch_.outputs) {
        const std::vector<Node*>& copies = moduleNodes_[out.module];
        if (copies.size() == 1) {
            outputBuffers_.push_back(copies[0]->audio->buffer(out.pin->id));
            continue;
        }
        OutputSum& sum = sums_.emplace_back();
        for (const Node* copy : copies)
            sum.sources.push_back(copy->audio->buffer(out.pin->id));
        sum.sum.assign(size_t(patch_.blockSize), 0.0f);
        outputBuffers_.push_back(sum.sum.data());
    }
}

void PatchRunner::sumOutputs(int32_t count) {
    for (OutputSum& sum : sums_) {
        std::copy(sum.sources[0], sum.sources[0] + count, sum.sum.begin());
        for (size_t v = 1; v < sum.sources.size(); ++v)
            for (int32_t i = 0; i < count; ++i)
                sum.sum[size_t(i)] += sum.sources[v][i];
    }
}

PatchRunner::~PatchRunner() {
    nodes_.clear(); // every module is released before its library unloads
    libraries_.clear();
}

GuiModuleInstance* PatchRunner::guiModule(const std::string& name) const {
    for (size_t i = 0; i < patch_.modules.size(); ++i)
        if (patch_.modules[i].name == name) return first(i).gui.get();
    return nullptr;
}

// A GUI module set one of its pins: connected GUI pins hear it at once, audio-module inputs
// as a value (or a new constant) at the start of the next block.
void PatchRunner::routeGuiValue(size_t module, int32_t pinId, const std::vector<uint8_t>& bytes) {
    for (const PatchConnection& c : patch_.connections) {
        if (c.from.module != module || c.from.pin->id != pinId) continue;
        std::vector<uint8_t> value = bytes;
        const int32_t from = c.from.pin->datatype, to = c.to.pin->datatype;
        const Node& target = first(c.to.module);
        if (target.audio && (to == gmpi::kDatatypeAudio || to == gmpi::kDatatypeFloat) &&
            from != gmpi::kGuiPinFloat) {
            // bools and integers become numbers
            int32_t whole = 0;
            if (from == gmpi::kGuiPinBool)
                whole = !bytes.empty() && bytes[0] != 0;
            else
                std::memcpy(&whole, bytes.data(), std::min<size_t>(4, bytes.size()));
            const float f = static_cast<float>(whole);
            value.assign(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 4);
        } else if (target.audio && to == gmpi::kDatatypeInt && from == gmpi::kGuiPinBool) {
            const int32_t whole = !bytes.empty() && bytes[0] != 0;
            value.assign(reinterpret_cast<const uint8_t*>(&whole),
                         reinterpret_cast<const uint8_t*>(&whole) + 4);
        }
        if (liveSink_ && target.audio)
            liveSink_(c.to.module, *c.to.pin, value.data(), value.size());
        else
            deliverToPin(c.to.module, *c.to.pin, value.data(), value.size());
    }
}

void PatchRunner::giveGuiValue(size_t module, const PinInfo& pin, const std::vector<uint8_t>& bytes) {
    first(module).gui->deliver(pin.id, bytes.data(), int32_t(bytes.size()));
    routeGuiValue(module, pin.id, bytes);
}

std::vector<uint8_t> PatchRunner::selectionBytes(const PatchSelection& selection) const {
    const std::vector<uint8_t>* shown = first(selection.module).gui->pinValue(selection.list->id);
    std::u16string list;
    if (shown != nullptr) {
        list.resize(shown->size() / 2);
        std::memcpy(list.data(), shown->data(), list.size() * 2);
    }
    const int32_t index = selectionIndex(list, selection.entry);
    if (index < 0)
        throw HostError(patch_.file.string() + ": " + selection.place + ": \"" + selection.entry +
                        "\" is no entry of the list \"" + selection.list->name + "\" of module \"" +
                        patch_.modules[selection.module].name + "\"" +
                        nearestEntriesText(selection.entry, selectionEntries(list)));
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &index, 4);
    return bytes;
}

void PatchRunner::deliverToPin(size_t module, const PinInfo& pin, const uint8_t* data, size_t size,
                               int32_t offset) {
    if (first(module).gui) {
        first(module).gui->deliver(pin.id, data, int32_t(size));
        return;
    }
    for (Node* copy : moduleNodes_[module])
        deliverToNode(*copy, pin, data, size, offset);
}

void PatchRunner::deliverToNode(Node& node, const PinInfo& pin, const uint8_t* data, size_t size,
                                int32_t offset) {
    Node::Landing* landing = node.landing(pin.id);
    // The initial values are state, not presses; waves are whole states: the latest counts.
    if (started_ && landing != nullptr && size <= sizeof landing->bytes) {
        if (landing->waiting || offset <= landing->lastOffset || offset >= patch_.blockSize) {
            landing->waiting = true;
            landing->size = uint8_t(size);
            if (size > 0) std::memcpy(landing->bytes, data, size);
            return;
        }
        landing->lastOffset = offset;
    }
    land(node, pin, data, size, offset);
}

void PatchRunner::land(Node& node, const PinInfo& pin, const uint8_t* data, size_t size, int32_t offset) {
    if (pin.datatype == gmpi::kDatatypeAudio) {
        // An unconnected audio input holds a new constant from `offset` on, announced by a
        // streaming stop; a connected one follows its source.
        const auto constant = node.constants.find(pin.id);
        if (constant == node.constants.end() || size < 4) return;
        // Running live the room is fixed: a change that does not fit waits for no one.
        if (liveSink_ && node.changes.size() == node.changes.capacity()) return;
        float value = 0;
        std::memcpy(&value, data, 4);
        node.changes.push_back({pin.id, offset, value});
        node.audio->queueStreaming(offset, pin.id, false);
        return;
    }
    node.audio->queueEvent(offset, gmpi::kEventPinSet, pin.id, data, int32_t(size));
}

void PatchRunner::landWaiting(Node& node) {
    for (Node::Landing& landing : node.landings) {
        landing.lastOffset = -1;
        if (!landing.waiting) continue;
        landing.waiting = false;
        landing.lastOffset = 0;
        land(node, *landing.pin, landing.bytes, landing.size, 0);
    }
}

void PatchRunner::setNotePin(const PinRef& ref, int32_t voice, float value, int32_t offset) {
    deliverToNode(voiceNode(ref.module, voice), *ref.pin, reinterpret_cast<const uint8_t*>(&value), 4,
                  offset);
}

void PatchRunner::playNote(int32_t offset, int32_t note, float velocity) {
    const PatchNotes& notes = patch_.notes;
    if (!notes.present() || note < 0 || note > 127) return;
    offset = std::clamp(offset, 0, patch_.blockSize - 1);
    if (!(velocity > 0)) {
        const int32_t voice = allocator_.noteOff(note);
        if (voice >= 0) setNotePin(notes.gate, voice, 0.0f, offset);
        return;
    }
    const VoiceAllocator::Start start = allocator_.noteOn(note);
    // A voice that held a note closes its gate first, so that its envelopes start anew.
    if (start.stolen) setNotePin(notes.gate, start.voice, 0.0f, offset);
    // The note starts after whatever the gate took in this block (a stolen or ended note), in
    // the next block when that was the block's last sample or a value waits already.
    int32_t at = offset;
    if (const Node::Landing* gate = voiceNode(notes.gate.module, start.voice).landing(notes.gate.pin->id))
        at = gate->waiting ? patch_.blockSize : std::max(at, gate->lastOffset + 1);
    if (notes.pitch.pin) setNotePin(notes.pitch, start.voice, notes.pitchOf(note), at);
    if (notes.velocity.pin) setNotePin(notes.velocity, start.voice, std::min(velocity, 1.0f), at);
    setNotePin(notes.gate, start.voice, 1.0f, at);
}

void PatchRunner::rewindLiveAudio() {
    for (const PatchNote& n : patch_.noteEvents)
        if (n.velocity > 0) playNote(0, n.note, 0.0f); // a note no voice holds is left alone
    nextEvent_ = 0;
    nextNote_ = 0;
}

void PatchRunner::runGui(int64_t end) {
    const auto& events = patch_.events;
    for (;;) {
        while (nextGuiEvent_ < events.size() && !first(events[nextGuiEvent_].pin.module).gui)
            ++nextGuiEvent_;
        const int64_t never = INT64_MAX;
        const int64_t tEvent = nextGuiEvent_ < events.size() ? events[nextGuiEvent_].sample : never;
        const int64_t tPointer =
            nextPointer_ < patch_.pointer.size() ? patch_.pointer[nextPointer_].sample : never;
        const int64_t tFace = nextFace_ < patch_.faces.size() ? patch_.faces[nextFace_].sample : never;
        while (nextSelection_ < patch_.selections.size() && patch_.selections[nextSelection_].initial)
            ++nextSelection_;
        const int64_t tSelection =
            nextSelection_ < patch_.selections.size() ? patch_.selections[nextSelection_].sample : never;
        const int64_t t = std::min({tEvent, tPointer, tFace, tSelection});
        if (t >= end) return;
        if (t == tEvent) {
            const PatchEvent& e = events[nextGuiEvent_++];
            giveGuiValue(e.pin.module, *e.pin.pin, e.bytes);
        } else if (t == tSelection) {
            const PatchSelection& selection = patch_.selections[nextSelection_++];
            giveGuiValue(selection.module, *selection.pin, selectionBytes(selection));
        } else if (t == tPointer) {
            const PatchPointer& p = patch_.pointer[nextPointer_++];
            GuiModuleInstance& gui = *first(p.module).gui;
            switch (p.action) {
            case PatchPointer::Action::Down:
                gui.pointerDown(p.flags, {p.x, p.y});
                break;
            case PatchPointer::Action::Move:
                gui.pointerMove(p.flags, {p.x, p.y});
                break;
            case PatchPointer::Action::Up:
                gui.pointerUp(p.flags, {p.x, p.y});
                break;
            }
        } else {
            const PatchFace& f = patch_.faces[nextFace_++];
            faces_.emplace_back(f.file, first(f.module).gui->render(f.width, f.height));
        }
    }
}

AudioInstance* PatchRunner::audioModule(const std::string& name, int32_t voice) const {
    for (size_t i = 0; i < patch_.modules.size(); ++i)
        if (patch_.modules[i].name == name)
            return voice >= 0 && size_t(voice) < moduleNodes_[i].size()
                       ? moduleNodes_[i][size_t(voice)]->audio.get()
                       : nullptr;
    return nullptr;
}

void PatchRunner::runBlock(int64_t blockStart, int32_t count, const BlockSink& sink) {
    // Patch events of this block: control inputs get value events, unconnected audio inputs
    // a new constant from that sample on, announced by a streaming-stop event.
    while (nextEvent_ < patch_.events.size() && patch_.events[nextEvent_].sample < blockStart + count) {
        const PatchEvent& e = patch_.events[nextEvent_++];
        if (first(e.pin.module).gui) continue; // handled after the block's audio
        deliverToPin(e.pin.module, *e.pin.pin, e.bytes.data(), e.bytes.size(),
                     static_cast<int32_t>(e.sample - blockStart));
    }
    while (nextNote_ < patch_.noteEvents.size() && patch_.noteEvents[nextNote_].sample < blockStart + count) {
        const PatchNote& n = patch_.noteEvents[nextNote_++];
        playNote(static_cast<int32_t>(n.sample - blockStart), n.note, n.velocity);
    }
    for (Node* node : order_) {
        if (!node->audio) continue;
        if (liveSink_ && node->fault.load(std::memory_order_relaxed) != 0) { // muted
            node->audio->discardEvents();
            node->changes.clear();
            for (Node::Landing& landing : node->landings)
                landing = {landing.pin};
            continue;
        }
        for (const auto& [id, value] : node->constants) {
            float* buffer = node->audio->buffer(id);
            std::fill(buffer, buffer + count, value);
        }
        // Changes inside this block apply from their sample on, in time order.
        for (const Node::Change& change : node->changes) {
            float* buffer = node->audio->buffer(change.pin);
            std::fill(buffer + std::clamp(change.offset, 0, count), buffer + count, change.value);
            node->constants[change.pin] = change.value;
        }
        node->changes.clear();
        for (const Node::Feed& feed : node->feeds) {
            float* to = node->audio->buffer(feed.pin);
            const float* from = feed.source->audio->buffer(feed.sourcePin);
            if (!feed.add)
                std::memcpy(to, from, sizeof(float) * size_t(count));
            else
                for (int32_t i = 0; i < count; ++i)
                    to[i] += from[i];
        }
        if (node->audio->runBlock(count) && liveSink_) checkOutputs(*node);
        landWaiting(*node);
    }
    sumOutputs(count);
    if (sink) sink(outputBuffers_.data(), count);
}

void PatchRunner::checkOutputs(Node& node) {
    Fault found = Fault::None;
    const int32_t count = engine_->blockSize();
    for (const float* out : node.outputs)
        for (int32_t i = 0; i < count && found == Fault::None; ++i) {
            if (!std::isfinite(out[i]))
                found = Fault::NotFinite;
            else if (std::fabs(out[i]) > kRunawayLevel)
                found = Fault::Runaway;
        }
    if (found == Fault::None) return;
    for (float* out : node.outputs)
        std::fill(out, out + count, 0.0f);
    node.fault.store(int32_t(found), std::memory_order_release);
}

void PatchRunner::goLive(LiveValueSink sink, size_t eventBytes) {
    for (auto& node : nodes_) {
        if (node->gui) node->gui->setKeepSent(false);
        if (!node->audio) continue;
        node->audio->keepRecords = false;
        node->audio->reserveEvents(1024, eventBytes);
        pq::reserveWritten(node->changes, 256);
        if (node->openResult != gmpi::kMpOk) {
            for (float* out : node->outputs)
                std::fill(out, out + patch_.blockSize, 0.0f);
            node->fault.store(int32_t(Fault::OpenFailed));
        }
    }
    // Faces the patch asks for are files of a render: live, the window shows them instead.
    nextFace_ = patch_.faces.size();
    liveSink_ = std::move(sink);
}

void PatchRunner::deliverLive(size_t module, const PinInfo& pin, const uint8_t* data, size_t size) {
    if (module < moduleNodes_.size() && first(module).audio) deliverToPin(module, pin, data, size);
}

void PatchRunner::runLiveBlock(int64_t blockStart, int32_t count) {
    runBlock(blockStart, count, {});
    ++blocks_;
}

PatchRunner::Fault PatchRunner::fault(size_t module) const {
    if (module >= moduleNodes_.size()) return Fault::None;
    for (const Node* copy : moduleNodes_[module])
        if (const int32_t fault = copy->fault.load(std::memory_order_acquire); fault != 0)
            return Fault(fault);
    return Fault::None;
}

GuiModuleInstance* PatchRunner::guiModuleAt(size_t module) const {
    return module < moduleNodes_.size() ? first(module).gui.get() : nullptr;
}

int64_t PatchRunner::droppedEvents() const {
    int64_t dropped = 0;
    for (const auto& node : nodes_)
        if (node->audio) dropped += node->audio->droppedEvents();
    return dropped;
}

void PatchRunner::run(const std::function<void(double)>& progress) {
    channels_.assign(patch_.outputs.size(), std::vector<float>(size_t(patch_.lengthSamples), 0.0f));
    int64_t done = 0;
    keepRecords_ = true;
    stream(
        [this, &done](const float* const* channels, int32_t count) {
            for (size_t c = 0; c < channels_.size(); ++c)
                std::copy(channels[c], channels[c] + count, channels_[c].begin() + done);
            done += count;
        },
        progress);
}

void PatchRunner::stream(const BlockSink& sink, const std::function<void(double)>& progress) {
    const int64_t total = patch_.lengthSamples;
    int64_t reported = 0;
    // A render kept whole may keep what each module sent too; a streamed one keeps nothing
    // that grows with its length.
    for (const auto& node : nodes_)
        if (node->audio) node->audio->keepRecords = keepRecords_;
    keepRecords_ = false;
    for (int64_t start = 0; start < total; start += patch_.blockSize) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(patch_.blockSize, total - start));
        runBlock(start, count, sink);
        runGui(start + count);
        ++blocks_;
        // Often enough for a progress line to move smoothly; its shower decides what to draw.
        if (progress && start - reported >= total / 1000) {
            reported = start;
            progress(double(start) / double(total));
        }
    }
    runGui(INT64_MAX); // faces painted at the end
    if (progress) progress(1.0);
}

std::vector<ModuleReport> PatchRunner::report() const {
    std::vector<ModuleReport> out;
    for (size_t i = 0; i < patch_.modules.size(); ++i) {
        const Node& node = first(i);
        if (node.gui) {
            out.push_back({node.module->name, true, 0, 0, node.gui->sentCount()});
            continue;
        }
        ModuleReport report{node.module->name, false, 0, 0, 0, int32_t(moduleNodes_[i].size())};
        for (const Node* copy : moduleNodes_[i]) {
            report.blocksRun += copy->audio->blocksRun();
            report.blocksSlept += copy->audio->blocksSlept();
        }
        out.push_back(report);
    }
    return out;
}

} // namespace pqhost
