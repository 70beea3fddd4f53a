#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// A JACK MIDI input port for the Standalone: the framework's JACK device carries audio only. The
// port is a JACK client of its own ("Thudmor MIDI:midi_in") that hands every short message to a
// MidiInputCallback on JACK's process thread, as the framework's own MIDI inputs do from theirs.
// libjack is opened at run time, like the framework's JACK device does, so the program runs
// without it.
class JackMidiInput
{
public:
    static constexpr const char* clientName = "Thudmor MIDI";
    static constexpr const char* portName = "midi_in";

    explicit JackMidiInput (juce::MidiInputCallback& callbackToUse);
    ~JackMidiInput();

    // Registers the port with the running server; false (and nothing open) without one.
    bool open();
    void close();
    bool isOpen() const noexcept { return client != nullptr; }
    // True once the server has gone away under an open port; close() then clears it.
    bool wasShutDown() const noexcept { return serverGone.load(); }

private:
    struct Library;
    static int process (unsigned int numFrames, void* self);
    static void shutDown (void* self);

    juce::MidiInputCallback& callback;
    const Library* library = nullptr;
    void* client = nullptr;
    void* port = nullptr;
    double sampleRate = 48000.0;
    std::atomic<bool> serverGone{ false };

    JUCE_DECLARE_NON_COPYABLE (JackMidiInput)
};
