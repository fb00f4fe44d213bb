/*
 * Opens MIDI input through JACK, or through the ALSA sequencer by way of RtMidi, and feeds note
 * messages into one MidiNotes for the audio thread. The JACK path registers one input port, stamps
 * each message with the server's frame and gives MidiNotes a frame clock. The ALSA path opens one
 * RtMidiIn per matched port, each its own source, and stamps messages with the steady clock in
 * nanoseconds. Ports match by a case-insensitive substring, and an empty pattern or "virtual"
 * connects nothing. Opening a system this build lacks throws HostError.
 */
#include "host/play/midi_input.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "host/host_error.h"
#include "host/play/quiet_stderr.h"

#if PQ_HAVE_JACK
#include <jack/jack.h>
#include <jack/midiport.h>
#endif
#if PQ_HAVE_RTMIDI
#include <rtmidi/RtMidi.h>
#endif

namespace pqhost {
namespace {

bool wantsVirtual(const std::string& pattern) {
    return pattern.empty() || pattern == "virtual";
}

bool contains(const std::string& name, const std::string& pattern) {
    // Both strings are lowered, so "piano" matches "My PIANO port". Each char goes through
    // unsigned char because tolower is undefined for negative values.
    const auto lower = [](unsigned char c) { return char(std::tolower(c)); };
    std::string n = name, p = pattern;
    std::transform(n.begin(), n.end(), n.begin(), lower);
    std::transform(p.begin(), p.end(), p.begin(), lower);
    return n.find(p) != std::string::npos;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

} // namespace

#if PQ_HAVE_JACK
struct MidiInput::Jack {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    MidiNotes* notes = nullptr;

    // The server's thread: every note message of the cycle, stamped with its frame.
    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<Jack*>(data);
        void* buffer = jack_port_get_buffer(self.port, frames);
        // The frame the cycle began at, plus an event's offset within the cycle, gives the event's
        // absolute frame. The sum wraps in 32 bits before it is widened.
        const jack_nframes_t cycle = jack_last_frame_time(self.client);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            // Events that cannot be read, and those that are not note messages, are skipped.
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            if (!MidiNotes::isNoteMessage(event.buffer, event.size)) continue;
            // Every JACK message goes to source 0, the only source this path creates.
            self.notes->push(0, {int64_t(uint32_t(cycle + event.time)), event.buffer[0], event.buffer[1],
                                 event.buffer[2]});
        }
        return 0;
    }
    // Handed to MidiNotes as its clock: the frame at which the current cycle began.
    static int64_t now(void* data) { return jack_last_frame_time(static_cast<Jack*>(data)->client); }

    ~Jack() {
        // A Jack whose open failed has no client. Deactivation stops the process callback before
        // the client closes.
        if (client == nullptr) return;
        jack_deactivate(client);
        jack_client_close(client);
    }
};

void MidiInput::openJack(const std::string& pattern, double sampleRate) {
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    jack_ = std::make_unique<Jack>();
    jack_status_t status{};
    jack_set_error_function([](const char*) {}); // the failure is told below, once
    jack_->client = jack_client_open("pqhost-midi", JackNoStartServer, &status);
    if (jack_->client == nullptr) throw HostError("--midi: no JACK server to take MIDI from");
    // Frame stamps line up with the patch's timeline only when both run at the same rate.
    if (double(jack_get_sample_rate(jack_->client)) != sampleRate)
        throw HostError("--midi: the JACK server runs at " +
                        std::to_string(jack_get_sample_rate(jack_->client)) + " Hz, the patch at " +
                        std::to_string(int(sampleRate)));
    jack_->port = jack_port_register(jack_->client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (jack_->port == nullptr) throw HostError("--midi: JACK refused pqhost's MIDI port");
    // One source with a frame clock, matching the single JACK port.
    notes_ = std::make_unique<MidiNotes>(sampleRate, 1, MidiNotes::Clock::Frames);
    notes_->setClock(&Jack::now, jack_.get());
    // notes must be set before activation, since process uses it from the first cycle.
    jack_->notes = notes_.get();
    jack_set_process_callback(jack_->client, &Jack::process, jack_.get());
    if (jack_activate(jack_->client) != 0) throw HostError("--midi: JACK would not run pqhost's MIDI port");
    // The full port name serves both the description and the target of each connection.
    const std::string own = jack_port_name(jack_->port);
    description_ = "MIDI from JACK port " + own;
    if (wantsVirtual(pattern)) {
        description_ += ", for other programs to connect to";
        return;
    }
    std::vector<std::string> connected;
    if (const char** ports =
            jack_get_ports(jack_->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (const char** p = ports; *p != nullptr; ++p)
            if (contains(*p, pattern) && jack_connect(jack_->client, *p, own.c_str()) == 0)
                connected.emplace_back(*p);
        jack_free(ports);
    }
    description_ +=
        connected.empty() ? ", no JACK MIDI port matches \"" + pattern + "\"" : " from " + joined(connected);
}
#else
struct MidiInput::Jack {};
void MidiInput::openJack(const std::string&, double) {
    throw HostError("--midi: this pqhost was built without JACK");
}
#endif

#if PQ_HAVE_RTMIDI
struct MidiInput::Alsa {
    std::unique_ptr<RtMidiIn> in;
    MidiNotes* notes = nullptr;
    size_t source = 0;

    // RtMidi's thread: every note message, stamped as it arrives.
    static void received(double, std::vector<unsigned char>* message, void* data) {
        // The stamp is taken before anything else, so it sits as close to arrival as this callback
        // allows.
        const int64_t stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        auto& self = *static_cast<Alsa*>(data);
        if (!MidiNotes::isNoteMessage(message->data(), message->size())) return;
        self.notes->push(self.source, {stamp, (*message)[0], (*message)[1], (*message)[2]});
    }
};

void MidiInput::openAlsa(const std::string& pattern, double sampleRate) {
    QuietStderr quiet; // the sequencer's own complaints; the failure is told once below
    try {
        // A probe client only lists ports. Names containing "pqhost" are skipped so pqhost does
        // not connect to its own ports.
        RtMidiIn probe(RtMidi::LINUX_ALSA, "pqhost");
        std::vector<unsigned int> chosen;
        std::vector<std::string> names;
        if (!wantsVirtual(pattern))
            for (unsigned int p = 0; p < probe.getPortCount(); ++p) {
                const std::string name = probe.getPortName(p);
                if (contains(name, pattern) && !contains(name, "pqhost")) {
                    chosen.push_back(p);
                    names.push_back(name);
                }
            }
        // There is at least one source: when no port matched, a single client opens a virtual port
        // instead.
        const size_t sources = std::max<size_t>(chosen.size(), 1);
        notes_ = std::make_unique<MidiNotes>(sampleRate, sources, MidiNotes::Clock::Monotonic);
        // One RtMidiIn per chosen port, each writing to its own source of the shared MidiNotes.
        // The callback is set before the port opens.
        for (size_t s = 0; s < sources; ++s) {
            auto alsa = std::make_unique<Alsa>();
            alsa->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "pqhost");
            alsa->notes = notes_.get();
            alsa->source = s;
            alsa->in->setCallback(&Alsa::received, alsa.get());
            if (chosen.empty())
                alsa->in->openVirtualPort("pqhost");
            else
                alsa->in->openPort(chosen[s], "pqhost");
            alsa_.push_back(std::move(alsa));
        }
        // A pattern that matches nothing still ends with an open virtual port; only the
        // description differs.
        if (wantsVirtual(pattern))
            description_ = "MIDI from ALSA port pqhost, for other programs to connect to";
        else if (chosen.empty())
            description_ = "MIDI from ALSA port pqhost, no ALSA MIDI port matches \"" + pattern + "\"";
        else
            description_ = "MIDI from ALSA " + joined(names);
    } catch (const RtMidiError& e) {
        // RtMidi errors surface as HostError, with the library's message kept in brackets.
        throw HostError("--midi: the ALSA sequencer cannot be reached (" + e.getMessage() + ")");
    }
}
#else
struct MidiInput::Alsa {};
void MidiInput::openAlsa(const std::string&, double) {
    throw HostError("--midi: this pqhost was built without ALSA MIDI");
}
#endif

bool MidiInput::support(System system) {
    // The answer depends only on what the build was compiled with; any system other than Jack
    // counts as ALSA.
    return system == System::Jack ? PQ_HAVE_JACK != 0 : PQ_HAVE_RTMIDI != 0;
}

MidiInput::MidiInput(System system, const std::string& pattern, double sampleRate) {
    if (system == System::Jack)
        openJack(pattern, sampleRate);
    else
        openAlsa(pattern, sampleRate);
}

MidiInput::~MidiInput() {
    // The receiving threads end before the rings they write go.
    jack_.reset();
    alsa_.clear();
}

} // namespace pqhost
