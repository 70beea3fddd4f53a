/*
 * Reads MIDI from JACK through function pointers looked up at run time and passes it to a JUCE
 * callback. open() fetches the pointer table, creates a client, registers its port and callbacks,
 * and activates it last. From then on process() runs on JACK's thread and reads library, port and
 * sampleRate, so these are filled in before activation. shutDown() only raises a flag, and the
 * owner must call close() to release the client.
 */
#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

// The pointer types are taken from the JACK headers, so each signature is checked at compile time
// while the program needs no link to libjack.
struct JackMidiInput::Library
{
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_on_shutdown) onShutdown = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_midi_get_event_count) midiGetEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;

    // Null when libjack is not installed or lacks a function.
    static const Library* get()
    {
        // load() runs once, at the first call. A failure is kept as well, so libjack installed
        // later is found only after a restart.
        static const std::unique_ptr<Library> library = load();
        return library.get();
    }

private:
    static std::unique_ptr<Library> load()
    {
        void* handle = dlopen ("libjack.so.0", RTLD_LAZY);
        if (handle == nullptr)
            handle = dlopen ("libjack.so", RTLD_LAZY);
        if (handle == nullptr)
            return nullptr;

        auto library = std::make_unique<Library>();
        bool complete = true;
        const auto resolve = [&] (auto& function, const char* name)
        {
            // One missing symbol rejects the whole table, which lets the callers use every pointer
            // without checking it.
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
            complete = complete && function != nullptr;
        };
        resolve (library->clientOpen, "jack_client_open");
        resolve (library->clientClose, "jack_client_close");
        resolve (library->activate, "jack_activate");
        resolve (library->portRegister, "jack_port_register");
        resolve (library->portGetBuffer, "jack_port_get_buffer");
        resolve (library->setProcessCallback, "jack_set_process_callback");
        resolve (library->onShutdown, "jack_on_shutdown");
        resolve (library->getSampleRate, "jack_get_sample_rate");
        resolve (library->midiGetEventCount, "jack_midi_get_event_count");
        resolve (library->midiEventGet, "jack_midi_event_get");
        // The handle stays open for the program's life, as the framework keeps its own.
        return complete ? std::move (library) : nullptr;
    }
};

JackMidiInput::JackMidiInput (juce::MidiInputCallback& callbackToUse) : callback (callbackToUse)
{
}

JackMidiInput::~JackMidiInput()
{
    close();
}

bool JackMidiInput::open()
{
    if (client != nullptr)
        return true;

    library = Library::get();
    if (library == nullptr)
        return false;

    jack_status_t status{};
    // JackNoStartServer keeps this from launching a server; the Standalone window repeats the call
    // from a timer while its audio runs through JACK.
    auto* newClient = library->clientOpen (clientName, JackNoStartServer, &status);
    if (newClient == nullptr)
        return false;

    // Cleared before the shutdown callback is registered, so a flag raised by that callback is not
    // wiped here.
    serverGone = false;
    client = newClient;
    sampleRate = (double)library->getSampleRate (newClient);
    port = library->portRegister (newClient, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);

    if (port == nullptr || library->setProcessCallback (newClient, &JackMidiInput::process, this) != 0)
    {
        close();
        return false;
    }

    // JACK takes its callbacks only while the client is inactive, so both are set before activate.
    library->onShutdown (newClient, &JackMidiInput::shutDown, this);
    if (library->activate (newClient) != 0)
    {
        close();
        return false;
    }
    return true;
}

void JackMidiInput::close()
{
    // The client goes first, because process() may still read port until it is closed. With no
    // client open, calling close() again does nothing but reset the fields.
    if (client != nullptr)
        library->clientClose (static_cast<jack_client_t*> (client));

    client = nullptr;
    port = nullptr;
    serverGone = false;
}

int JackMidiInput::process (unsigned int numFrames, void* self)
{
    auto& input = *static_cast<JackMidiInput*> (self);
    auto* buffer = input.library->portGetBuffer (static_cast<jack_port_t*> (input.port), numFrames);
    const auto count = input.library->midiGetEventCount (buffer);
    // The framework's collector places a message in the block by its time on this clock.
    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;

    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event{};
        // Longer messages (system exclusive) mean nothing to the instrument and would allocate.
        if (input.library->midiEventGet (&event, buffer, i) != 0 || event.size == 0 || event.size > 3)
            continue;

        // event.time counts frames from the start of the block: at 48000 Hz, frame 240 adds 0.005
        // s to now.
        const juce::MidiMessage message (event.buffer, (int)event.size, now + event.time / input.sampleRate);
        input.callback.handleIncomingMidiMessage (nullptr, message);
    }
    return 0;
}

// Runs on a JACK thread, so it only sets the atomic flag; the window's update() sees it through
// wasShutDown() and closes the client there.
void JackMidiInput::shutDown (void* self)
{
    static_cast<JackMidiInput*> (self)->serverGone = true;
}
