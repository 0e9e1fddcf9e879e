// Writes a single voice file for voxpack: an index of 32-bit offsets (least
// significant byte first) followed by short tones, stored alternately as
// Creative Voice Files (unsigned 8-bit) and RIFF WAVE files (signed 16-bit).
//
//   make_example_voices OUT        the example: 3 sounds behind 5 index entries,
//                                  entry 2 a duplicate of entry 3
//   make_example_voices OUT COUNT [SECONDS]
//                                  COUNT + 1 entries, each its own sound of
//                                  SECONDS (default 0.2) length (benchmarks)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put8(Bytes& out, unsigned value) { out.push_back(static_cast<std::uint8_t>(value & 0xFF)); }
void putLE16(Bytes& out, unsigned value) {
    put8(out, value);
    put8(out, value >> 8);
}
void putLE24(Bytes& out, unsigned value) {
    putLE16(out, value);
    put8(out, value >> 16);
}
void putLE32(Bytes& out, unsigned value) {
    putLE16(out, value);
    putLE16(out, value >> 16);
}
void putText(Bytes& out, const char* text) {
    while (*text != '\0') put8(out, static_cast<unsigned char>(*text++));
}

// A tone that fades in and out, as values from -1 to 1.
std::vector<double> tone(double hertz, int rate, double seconds) {
    const int count = static_cast<int>(rate * seconds);
    std::vector<double> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::sin(3.14159265358979 * i / count);
        samples[static_cast<std::size_t>(i)] = 0.8 * envelope * std::sin(2 * 3.14159265358979 * hertz * t);
    }
    return samples;
}

// Creative Voice File: 26-byte header, one sound data block (type 1), terminator.
Bytes vocEntry(const std::vector<double>& samples, std::uint8_t timeConstant) {
    Bytes out;
    putText(out, "Creative Voice File\x1A");  // 20 bytes
    putLE16(out, 26);                          // offset of the first block
    putLE16(out, 0x010A);                      // version 1.10
    putLE16(out, 0x1129);                      // check: ~version + 0x1234
    put8(out, 1);                              // block type: sound data
    putLE24(out, static_cast<unsigned>(samples.size() + 2));  // block size
    put8(out, timeConstant);                   // 256 - 1000000 / rate
    put8(out, 0);                              // compression: unsigned 8-bit
    for (double s : samples) put8(out, static_cast<unsigned>(std::lround(128 + 127 * s)));
    put8(out, 0);                              // block type: terminator
    return out;
}

// RIFF WAVE: "fmt " chunk for mono signed 16-bit PCM, then "data".
Bytes wavEntry(const std::vector<double>& samples, unsigned rate) {
    const unsigned dataSize = static_cast<unsigned>(2 * samples.size());
    Bytes out;
    putText(out, "RIFF");
    putLE32(out, 36 + dataSize);  // chunk size: everything after these 8 bytes
    putText(out, "WAVEfmt ");
    putLE32(out, 16);             // fmt chunk size
    putLE16(out, 1);              // PCM
    putLE16(out, 1);              // one channel
    putLE32(out, rate);           // sample rate
    putLE32(out, 2 * rate);       // bytes per second
    putLE16(out, 2);              // bytes per frame
    putLE16(out, 16);             // bits per sample
    putText(out, "data");
    putLE32(out, dataSize);
    for (double s : samples) putLE16(out, static_cast<unsigned>(std::lround(32767 * s)) & 0xFFFF);
    return out;
}

// The voice file: index values, then the sounds. `soundOf[k]` picks the sound of
// entry k (entry 0 is never read and holds 0).
Bytes voiceFile(const std::vector<Bytes>& sounds, const std::vector<int>& soundOf) {
    Bytes out;
    std::vector<unsigned> offsets;
    unsigned position = static_cast<unsigned>(4 * soundOf.size());
    for (const Bytes& sound : sounds) {
        offsets.push_back(position);
        position += static_cast<unsigned>(sound.size());
    }
    putLE32(out, 0);
    for (std::size_t k = 1; k < soundOf.size(); ++k) putLE32(out, offsets[static_cast<std::size_t>(soundOf[k])]);
    for (const Bytes& sound : sounds) out.insert(out.end(), sound.begin(), sound.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUT [COUNT [SECONDS]]\n", argv[0]);
        return 2;
    }
    std::vector<Bytes> sounds;
    std::vector<int> soundOf = {0};
    if (argc == 2) {
        sounds.push_back(vocEntry(tone(440, 11025, 0.2), 0xA6));  // 11025 Hz
        sounds.push_back(wavEntry(tone(660, 11025, 0.15), 11025));
        sounds.push_back(vocEntry(tone(880, 22050, 0.1), 0xD2));  // 22050 Hz
        soundOf.insert(soundOf.end(), {0, 1, 1, 2});              // entry 2 repeats entry 3
    } else {
        const int count = std::atoi(argv[2]);
        const double seconds = argc == 4 ? std::atof(argv[3]) : 0.2;
        if (count < 1 || count > 10000 || !(seconds > 0 && seconds <= 10)) {
            std::fprintf(stderr, "%s: COUNT must be 1 to 10000, SECONDS above 0 and at most 10\n", argv[0]);
            return 2;
        }
        for (int i = 0; i < count; ++i) {
            const double hertz = 300 + 5 * i;
            sounds.push_back(i % 2 == 0 ? vocEntry(tone(hertz, 11025, seconds), 0xA6)
                                        : wavEntry(tone(hertz, 11025, seconds), 11025));
            soundOf.push_back(i);
        }
    }
    const Bytes file = voiceFile(sounds, soundOf);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "Cannot open file: %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "Cannot write file: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
