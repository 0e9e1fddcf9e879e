// voxpack: converts the speech of a voice file (or of the Macintosh layout) into
// one new file of MP3-encoded sounds behind a new offset index, by running the
// LAME encoder once per sound.
#include "voice/run_state.h"
#include "voice/settings.h"
#include "voice/voice_index.h"

int main(int argc, char** argv) {
    using namespace voice;
    const ParsedCommandLine commandLine =
        parseCommandLine({argv, static_cast<std::size_t>(argc)}, run.settings);
    if (commandLine.layout == InputLayout::Mac) {
        convertMacFiles();
    } else {
        convertSingleFile(commandLine.path);
    }
    assembleOutput();
}
