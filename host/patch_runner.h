// Runs a patch block by block as a real host does: buffers passed along audio connections
// with streaming starts and stops as events, control values delivered as value events at
// their sample times, sleeping modules skipped until an event reaches them, graph start in
// the first block. Voice modules run once per voice, notes go to the voices the allocator
// (host/voice_allocator.h) picks, and audio leaving the voices is summed (host/patch.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/gui/gui_module_instance.h"
#include "host/patch.h"
#include "host/voice_allocator.h"

namespace pqhost {

class PluginLibrary;
class AudioEngine;
class AudioInstance;

struct ModuleReport {
    std::string name;
    bool gui = false;
    int64_t blocksRun = 0;   // audio modules
    int64_t blocksSlept = 0; // audio modules
    int64_t valuesSent = 0;  // GUI modules
    int32_t voices = 1;      // copies of the module, whose blocks are counted together
};

// Hears the rendered outputs block by block: one buffer per chosen output, `count` samples each.
using BlockSink = std::function<void(const float* const* channels, int32_t count)>;

class PatchRunner {
public:
    // Loads the libraries and creates, connects and opens every module. Throws HostError.
    explicit PatchRunner(const Patch& patch);
    ~PatchRunner();
    PatchRunner(const PatchRunner&) = delete;
    PatchRunner& operator=(const PatchRunner&) = delete;

    // Renders the patch's length and keeps the outputs in channels(), and in each audio module
    // the values it sent; `progress` (optional) hears the fraction done now and then.
    void run(const std::function<void(double)>& progress = {});
    // Renders the patch's length and hands each block's outputs to `sink` instead of keeping
    // them (nor what the modules sent), so that memory stays the same however long the patch is.
    void stream(const BlockSink& sink, const std::function<void(double)>& progress = {});

    // After run(): one channel per chosen output, the patch's length in samples.
    const std::vector<std::vector<float>>& channels() const { return channels_; }
    std::vector<ModuleReport> report() const;
    int64_t blocks() const { return blocks_; }
    // The audio module named `name` (its copy playing voice `voice`, for a voice module).
    AudioInstance* audioModule(const std::string& name, int32_t voice = 0) const;
    GuiModuleInstance* guiModule(const std::string& name) const;
    // Faces painted during the run, with the file names the patch gave them.
    const std::vector<std::pair<std::string, FaceImage>>& faces() const { return faces_; }

    // ---- Running live: audio modules on an audio thread, GUI modules on the GUI thread ----
    // Why a module was muted while running live.
    enum class Fault : int32_t { None = 0, OpenFailed, NotFinite, Runaway };
    // Outputs beyond this magnitude count as a runaway module.
    static constexpr float kRunawayLevel = 1.0e5f;
    // A GUI value for an audio module's input, handed over by the GUI thread.
    using LiveValueSink =
        std::function<void(size_t module, const PinInfo& pin, const uint8_t* data, size_t size)>;
    // Switches to live running before the audio thread starts: values GUI modules send to
    // audio modules go to `sink` instead of to the modules; every audio module gets room for
    // `eventBytes` bytes of values per block, so that nothing allocates in runLiveBlock; what
    // modules send is not kept and no face is painted for the patch's "faces". A module whose
    // open failed is muted from the start.
    void goLive(LiveValueSink sink, size_t eventBytes);
    // [audio thread] A value `sink` was given, for the module's next block (offset 0; every
    // copy of a voice module).
    void deliverLive(size_t module, const PinInfo& pin, const uint8_t* data, size_t size);
    // [audio thread] One block from `blockStart`: the patch's timed events for audio modules,
    // then every module that is not muted. A module whose outputs are not finite or run away
    // is muted (its outputs silent from then on) and its fault reported by fault().
    void runLiveBlock(int64_t blockStart, int32_t count);
    // [audio thread] Note `note` (0..127) starts (velocity > 0, up to 1) or ends (velocity 0)
    // at `offset` of the next block the runner runs. Never allocates, locks or calls the system.
    void playNote(int32_t offset, int32_t note, float velocity);
    // [GUI thread] The patch's timed GUI values, selections and strokes before sample `end`.
    void runLiveGui(int64_t end) { runGui(end); }
    // A timeline played again: its timed audio events [audio thread], and its GUI values,
    // selections and strokes [GUI thread], start again from its beginning. Timeline notes still
    // held as the round ends (their ends lie past it) end with it.
    void rewindLiveAudio();
    void rewindLiveGui() {
        nextGuiEvent_ = 0;
        nextPointer_ = 0;
        nextSelection_ = 0;
    }
    // The chosen outputs' buffers, valid after each block.
    const float* const* outputBuffers() const { return outputBuffers_.data(); }
    // [any thread] The fault that muted module `module` (patch order), or None.
    Fault fault(size_t module) const;
    // GUI module `module` (patch order), or null for an audio module.
    GuiModuleInstance* guiModuleAt(size_t module) const;
    // Events dropped for want of room while running live, all modules together.
    int64_t droppedEvents() const;
    // A value to a GUI module's pin, as the patch or the window gives it: the module hears it
    // and it travels along the pin's connections. [GUI thread]
    void giveGuiValue(size_t module, const PinInfo& pin, const std::vector<uint8_t>& bytes);

private:
    struct Node;
    // The constructor's steps, in order.
    void createModules();
    void wireConnections();
    void layOutPointedFaces();
    void orderModules();
    void prepareFirstBlock();
    [[noreturn]] void fail(const std::string& what) const;
    // The copies of module `module` that a module's copy `from` reaches: the copy of the same
    // voice from a voice module to a voice module, else every copy.
    std::span<Node* const> reach(const Node& from, size_t module) const;
    // The copy of `module` that plays voice `voice` (its one node outside the voices).
    Node& voiceNode(size_t module, int32_t voice) const;
    Node& first(size_t module) const { return *moduleNodes_[module].front(); }

    void runBlock(int64_t blockStart, int32_t count, const BlockSink& sink);
    // GUI values, pointer events and faces due before `end`, after the audio of that block.
    void runGui(int64_t end);
    // A value for a module's input: GUI modules hear it at once, audio modules at `offset`
    // of their next block.
    void deliverToPin(size_t module, const PinInfo& pin, const uint8_t* data, size_t size,
                      int32_t offset = 0);
    // A value for one copy's input from the window, the timeline or a note: it lands at
    // `offset` unless the input took a value at that sample or later in this block already,
    // in which case it waits for the start of the next block.
    void deliverToNode(Node& node, const PinInfo& pin, const uint8_t* data, size_t size, int32_t offset);
    // Sets the input of the next block at `offset`.
    void land(Node& node, const PinInfo& pin, const uint8_t* data, size_t size, int32_t offset);
    // After a copy's block: the values that waited land at the start of its next block.
    void landWaiting(Node& node);
    void setNotePin(const PinRef& ref, int32_t voice, float value, int32_t offset);
    // Sums the copies of voice modules that "output" names.
    void sumOutputs(int32_t count);
    void routeGuiValue(size_t module, int32_t pinId, const std::vector<uint8_t>& bytes);
    // Mutes a module that faulted while running live: it runs no more, its outputs are silent.
    void checkOutputs(Node& node);
    // A selection list's entry named by its text, as the index of that entry in the list the
    // module shows now. Throws HostError when the list has no such entry.
    std::vector<uint8_t> selectionBytes(const PatchSelection& selection) const;

    const Patch& patch_;
    std::vector<std::unique_ptr<PluginLibrary>> libraries_;
    std::unique_ptr<AudioEngine> engine_;
    std::vector<std::unique_ptr<Node>> nodes_;    // in patch order, a voice module's copies together
    std::vector<std::vector<Node*>> moduleNodes_; // by patch order: the module's copies
    std::vector<Node*> order_;                    // in running order
    VoiceAllocator allocator_;
    bool started_ = false; // the initial values are given: values from now on may be presses
    // "output"s of voice modules: the copies' buffers and their sum.
    struct OutputSum {
        std::vector<const float*> sources;
        std::vector<float> sum;
    };
    std::vector<OutputSum> sums_;
    std::vector<std::vector<float>> channels_;
    std::vector<const float*> outputBuffers_; // the chosen outputs' buffers, for the sink
    int64_t blocks_ = 0;
    bool keepRecords_ = false; // run() keeps the values modules sent, stream() does not
    size_t nextEvent_ = 0;
    size_t nextGuiEvent_ = 0;
    size_t nextPointer_ = 0;
    size_t nextFace_ = 0;
    size_t nextSelection_ = 0;
    size_t nextNote_ = 0;
    std::vector<std::pair<std::string, FaceImage>> faces_;
    LiveValueSink liveSink_; // set while running live
};

} // namespace pqhost
