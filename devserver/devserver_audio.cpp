#include "devserver/devserver_audio.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvela::devserver {

std::optional<PcmAudio> parseWav(const QByteArray& wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(wav.constData());
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
            const quint16 format = qFromLittleEndian<quint16>(bytes + body);
            channels = qFromLittleEndian<quint16>(bytes + body + 2);
            sampleRate = int(qFromLittleEndian<quint32>(bytes + body + 4));
            bits = qFromLittleEndian<quint16>(bytes + body + 14);
            if (format != 1 || bits != 16 || channels < 1 || sampleRate <= 0)
                return std::nullopt;
        } else if (id == "data") {
            if (channels == 0)
                return std::nullopt;
            const qsizetype available = wav.size() - body;
            const qsizetype length = size == 0xFFFFFFFFu ? available : std::min<qsizetype>(size, available);
            const qsizetype frames = length / (2 * channels);
            PcmAudio audio{sampleRate, {}};
            audio.samples.reserve(size_t(frames));
            for (qsizetype f = 0; f < frames; ++f) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += qFromLittleEndian<qint16>(bytes + body + (f * channels + c) * 2);
                audio.samples.push_back(std::int16_t(sum / channels));
            }
            return audio;
        }
        if (size == 0xFFFFFFFFu)
            return std::nullopt;
        pos = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& samples, int fromRate, int toRate) {
    if (fromRate == toRate || samples.empty())
        return samples;
    const double ratio = double(toRate) / fromRate;
    // Cut-off a little below the lower Nyquist frequency, in cycles per input sample.
    const double cutoff = 0.5 * std::min(1.0, ratio) * 0.92;
    const int halfWidth = int(std::ceil(12.0 / std::min(1.0, ratio)));
    const auto outCount = size_t(std::floor(double(samples.size()) * ratio));
    std::vector<std::int16_t> out;
    out.reserve(outCount);
    for (size_t n = 0; n < outCount; ++n) {
        const double t = double(n) / ratio;
        const auto centre = qint64(std::floor(t));
        double sum = 0;
        double weights = 0;
        for (qint64 k = centre - halfWidth + 1; k <= centre + halfWidth; ++k) {
            if (k < 0 || k >= qint64(samples.size()))
                continue;
            const double d = t - double(k);
            const double x = 2.0 * cutoff * d;
            const double sinc =
                std::abs(x) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / halfWidth);  // Hann
            const double w = sinc * window;
            sum += w * samples[size_t(k)];
            weights += w;
        }
        const double value = weights != 0 ? sum / weights : 0;
        out.push_back(std::int16_t(std::clamp(std::lround(value), -32768L, 32767L)));
    }
    return out;
}

QByteArray toBytes(const std::vector<std::int16_t>& samples) {
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) qToLittleEndian<qint16>(samples[i], bytes.data() + i * 2);
    return bytes;
}

std::vector<std::int16_t> fromBytes(const QByteArray& bytes) {
    std::vector<std::int16_t> samples(size_t(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + i * 2);
    return samples;
}

int voicedMilliseconds(const std::vector<std::int16_t>& samples, int sampleRate, double threshold) {
    const size_t frame = size_t(sampleRate / 50);
    if (frame == 0)
        return 0;
    int voicedFrames = 0;
    for (size_t start = 0; start + frame <= samples.size(); start += frame) {
        double energy = 0;
        for (size_t i = start; i < start + frame; ++i) energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / double(frame)) >= threshold)
            ++voicedFrames;
    }
    return voicedFrames * 20;
}

}  // namespace orvela::devserver
