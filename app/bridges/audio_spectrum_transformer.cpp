/*
 * Computes spectrum level frames with FFTW. The private `Fft` record owns the real input buffer,
 * the complex output buffer and the plan that links them. The constructor validates its arguments,
 * fills a Hann window and creates that record once. Each `transform` call writes windowed samples
 * into the input buffer, runs the plan and turns each output bin's magnitude into a clamped
 * decibel byte.
 */
#include "app/bridges/audio_spectrum_transformer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace orvela::bridges {

struct AudioSpectrumTransformer::Fft {
    // A real-to-complex transform of N samples yields N/2 + 1 complex bins; the plan is tied to
    // these two buffers, so `transform` fills and reads them in place.
    explicit Fft(int size)
        : input(fftw_alloc_real(static_cast<std::size_t>(size))),
          output(fftw_alloc_complex(static_cast<std::size_t>(size / 2 + 1))),
          plan(fftw_plan_dft_r2c_1d(size, input, output, FFTW_ESTIMATE)) {}
    ~Fft() {
        // The plan is destroyed before the arrays it refers to are freed.
        fftw_destroy_plan(plan);
        fftw_free(output);
        fftw_free(input);
    }
    // Copies would free the same FFTW buffers twice, so they are deleted.
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    double* input;
    fftw_complex* output;
    fftw_plan plan;
};

AudioSpectrumTransformer::AudioSpectrumTransformer(int fftSize, double minDb, double maxDb)
    : fftSize_(fftSize), minDb_(minDb), maxDb_(maxDb) {
    // An even size keeps the hop of N/2 and the bin count N/2 + 1 exact.
    if (fftSize < 2 || fftSize % 2 != 0)
        throw std::invalid_argument("fftSize must be an even number of at least 2");
    // Written as a negation, so a NaN bound is rejected as well.
    if (!(maxDb > minDb))
        throw std::invalid_argument("maxDb must be above minDb");
    // Symmetric Hann window.
    window_.resize(static_cast<std::size_t>(fftSize));
    // With N = 4 the weights are 0, 0.75, 0.75, 0; the ends are zero because j runs up to N - 1.
    for (int j = 0; j < fftSize; ++j) {
        window_[static_cast<std::size_t>(j)] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / (fftSize - 1));
    }
    fft_ = std::make_unique<Fft>(fftSize);
}

AudioSpectrumTransformer::~AudioSpectrumTransformer() = default;

QList<QByteArray> AudioSpectrumTransformer::transform(QByteArrayView chunk) {
    QList<QByteArray> frames;
    if (chunk.isEmpty())
        return frames;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    // Integer division drops a trailing odd byte.
    const qsizetype sampleCount = chunk.size() / 2;
    const auto sampleAt = [bytes](qsizetype i) {
        // The low byte comes first; the cast to int16 restores the sign, so bytes FF FF give -1,
        // i.e. -1/32768.
        const auto raw = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return raw / 32768.0;
    };

    const qsizetype hop = fftSize_ / 2;
    const int bins = binCount();
    const double range = maxDb_ - minDb_;
    // Example: N = 64 (hop 32) with 100 samples gives frames at 0, 32 and 64, stopping once 64 +
    // 64 ≥ 100. Exactly 64 samples give one frame.
    for (qsizetype start = 0;; start += hop) {
        for (int j = 0; j < fftSize_; ++j) {
            const qsizetype i = start + j;
            fft_->input[j] = (i < sampleCount ? sampleAt(i) : 0.0) * window_[static_cast<std::size_t>(j)];
        }
        fftw_execute(fft_->plan);

        QByteArray levels(bins, Qt::Uninitialized);
        for (int k = 0; k < bins; ++k) {
            const double magnitude = std::hypot(fft_->output[k][0], fft_->output[k][1]);
            // The magnitude is scaled by 1/N. The 1e-10 keeps log10 finite on silence: it gives
            // -200 dB, which clamps to `minDb`.
            const double db = std::clamp(20.0 * std::log10(magnitude / fftSize_ + 1e-10), minDb_, maxDb_);
            // With the defaults -100..-30, -65 dB maps to 35/70 × 255 = 127.5, which truncates to
            // 127.
            const double scaled = std::clamp((db - minDb_) / range * 255.0, 0.0, 255.0);
            levels[k] = static_cast<char>(static_cast<std::uint8_t>(scaled));
        }
        frames.append(std::move(levels));

        // The next frame exists only while this one ended before the last sample.
        if (start + fftSize_ >= sampleCount)
            break;
    }
    return frames;
}

}  // namespace orvela::bridges
