#pragma once
// Turns PCM16 mono chunks into level frames for the voice visualisation: each frame is
// fftSize/2 + 1 bytes, one level 0..255 per frequency bin between minDb and maxDb.
// Frames hop by fftSize/2 within a chunk; nothing carries over from one chunk to the next.
// The FFT plan and the Hann window are made once, in the constructor.
//
//   AudioSpectrumTransformer spectrum(64);
//   connect(&recorder, &AudioRecorder::capturedAudio, this, [&](const QByteArray& chunk) {
//       for (const QByteArray& frame : spectrum.transform(chunk)) showLevels(frame);
//   });
//
// Thread contract: one thread at a time per transformer; constructing and destroying
// transformers on more than one thread at once is not allowed (FFTW's planner is global).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <vector>

namespace orvela::bridges {

class AudioSpectrumTransformer {
public:
    explicit AudioSpectrumTransformer(int fftSize, double minDb = -100.0, double maxDb = -30.0);
    ~AudioSpectrumTransformer();
    AudioSpectrumTransformer(const AudioSpectrumTransformer&) = delete;
    AudioSpectrumTransformer& operator=(const AudioSpectrumTransformer&) = delete;

    [[nodiscard]] int fftSize() const { return fftSize_; }
    [[nodiscard]] int binCount() const { return fftSize_ / 2 + 1; }

    // The level frames of one chunk of little-endian signed 16-bit samples; none for an empty
    // chunk. A trailing odd byte is not a sample; a last frame that runs past the end is zero-filled.
    [[nodiscard]] QList<QByteArray> transform(QByteArrayView chunk);

private:
    struct Fft;

    int fftSize_;
    double minDb_;
    double maxDb_;
    std::vector<double> window_;
    std::unique_ptr<Fft> fft_;
};

}  // namespace orvela::bridges
