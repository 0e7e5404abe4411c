/*
 * Turns sound files held in memory into mono 16-bit samples and measures them. `readSound` feeds
 * the bytes to libsndfile through the in-memory callbacks below and averages each frame's channels
 * into one sample. `resample` moves the result to another rate with libsamplerate. `toBytes` and
 * `fromBytes` convert samples to and from little-endian bytes, and `voicedMilliseconds` counts how
 * much of the sound is loud enough to be voiced.
 */
#include "devserver/devserver_audio.h"

#include <QtEndian>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace orvela::devserver {

namespace {
// libsndfile's virtual I/O over bytes in memory.
struct MemoryFile {
    // A reference, so the bytes must outlive the SNDFILE opened over them; `readSound` closes that
    // file before it returns.
    const QByteArray& bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<MemoryFile*>(user)->bytes.size();
}

// The target is clamped into [0, size]: seeking -10 from the end of 100 bytes lands at 90, and
// seeking past the end lands at 100.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += file->position;
    else if (whence == SEEK_END)
        target += file->bytes.size();
    file->position = std::clamp<sf_count_t>(target, 0, file->bytes.size());
    return file->position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    // Copies at most what is left. At the end this is 0, which libsndfile takes as the end of
    // data.
    const sf_count_t n = std::clamp<sf_count_t>(file->bytes.size() - file->position, 0, count);
    std::memcpy(destination, file->bytes.constData() + file->position, size_t(n));
    file->position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;  // read-only
}

sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
}  // namespace

std::optional<PcmAudio> readSound(const QByteArray& bytes) {
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file || info.channels < 1 || info.samplerate <= 0)
        return std::nullopt;
    // A streamed file's sizes are placeholders: read until the data ends, not to a frame count.
    std::vector<short> frames(size_t(info.channels) * 4096);
    PcmAudio audio{info.samplerate, {}};
    for (;;) {
        const sf_count_t read = sf_readf_short(file.get(), frames.data(), 4096);
        if (read <= 0)
            break;
        for (sf_count_t f = 0; f < read; ++f) {
            int sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += frames[size_t(f * info.channels + c)];
            // Channels are averaged with integer division: stereo samples of -100 and 301 give
            // 100.
            audio.samples.push_back(std::int16_t(sum / info.channels));
        }
    }
    return audio;
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& samples, int fromRate, int toRate) {
    // Equal or invalid rates and empty input come back unchanged; a libsamplerate failure gives an
    // empty vector.
    if (fromRate == toRate || samples.empty() || fromRate <= 0 || toRate <= 0)
        return samples;
    const double ratio = double(toRate) / fromRate;
    std::vector<float> in(samples.size());
    src_short_to_float_array(samples.data(), in.data(), int(samples.size()));
    // Room for the expected length plus slack. For example, 1000 samples from 44100 to 16000 Hz
    // give ceil(362.8) + 16 = 379 slots, of which only the generated count is kept.
    std::vector<float> out(size_t(std::ceil(double(samples.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0)
        return {};
    std::vector<std::int16_t> converted(size_t(data.output_frames_gen));
    src_float_to_short_array(out.data(), converted.data(), int(converted.size()));
    return converted;
}

QByteArray toBytes(const std::vector<std::int16_t>& samples) {
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) qToLittleEndian<qint16>(samples[i], bytes.data() + i * 2);
    return bytes;
}

std::vector<std::int16_t> fromBytes(const QByteArray& bytes) {
    // An odd trailing byte is dropped.
    std::vector<std::int16_t> samples(size_t(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + i * 2);
    return samples;
}

int voicedMilliseconds(const std::vector<std::int16_t>& samples, int sampleRate, double threshold) {
    // Frames are 20 ms long, which is 320 samples at 16 kHz. A trailing partial frame is not
    // counted, and rates below 50 Hz give 0.
    const size_t frame = size_t(sampleRate / 50);
    if (frame == 0)
        return 0;
    int voicedFrames = 0;
    for (size_t start = 0; start + frame <= samples.size(); start += frame) {
        double energy = 0;
        for (size_t i = start; i < start + frame; ++i) energy += double(samples[i]) * samples[i];
        // A frame counts as voiced when its RMS amplitude, in sample units, reaches `threshold`.
        if (std::sqrt(energy / double(frame)) >= threshold)
            ++voicedFrames;
    }
    return voicedFrames * 20;
}

}  // namespace orvela::devserver
