#include "host/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexor {

namespace {

// Zeroth-order modified Bessel function, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Kaiser window for about 80 dB of stop-band attenuation.
constexpr double kKaiserBeta = 7.86;

// Eight partial sums, so that the compiler can keep them in vector registers.
inline float Dot(const float* x, const float* c) {
  float partial[8] = {};
  for (int j = 0; j < Resampler::kTaps; j += 8) {
    for (int k = 0; k < 8; ++k) partial[k] += x[j + k] * c[j + k];
  }
  return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
         ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

}  // namespace

Resampler::Resampler(uint32_t inputRate, uint32_t outputRate)
    : inputRate_(inputRate), outputRate_(outputRate) {
  static_assert(kTaps % 8 == 0);
  // Cut-off at half the output rate: the pass band reaches 20 kHz at 48 kHz, and what the
  // transition lets through above the output's Nyquist frequency folds back above 20 kHz.
  const double cutoff = 0.5 * outputRate / inputRate;
  const double half = kTaps / 2.0;
  kernel_.resize(static_cast<size_t>(kPhases + 1) * kTaps);
  for (int phase = 0; phase <= kPhases; ++phase) {
    float* row = &kernel_[static_cast<size_t>(phase) * kTaps];
    double sum = 0;
    for (int j = 0; j < kTaps; ++j) {
      // Tap j holds input sample (output instant's integer part) - kTaps/2 + 1 + j.
      const double d = j - half + 1 - static_cast<double>(phase) / kPhases;
      const double x = 2 * cutoff * d;
      const double sinc = d == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = d / half;
      const double window = r * r < 1 ? BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) : 0;
      row[j] = static_cast<float>(sinc * window);
      sum += row[j];
    }
    for (int j = 0; j < kTaps; ++j) row[j] = static_cast<float>(row[j] / sum);
  }
  // The first outputs look back before the stream began: silence.
  pending_.assign(kTaps, 0.0f);
  base_ = 0;
  position_ = kTaps;
}

// Dot's eight partial sums fill one 256-bit vector on hosts with AVX2 (chosen at load
// time); each sum adds in the same order as in the plain form, so the output is the same.
[[gnu::target_clones("avx2", "default"), gnu::flatten]] void Resampler::Process(
    const float* input, size_t count, std::vector<float>& out) {
  pending_.insert(pending_.end(), input, input + count);
  const uint64_t end = base_ + pending_.size();
  while (position_ + kTaps / 2 < end) {
    const double where = static_cast<double>(fraction_) * kPhases / outputRate_;
    const int phase = static_cast<int>(where);
    const auto weight = static_cast<float>(where - phase);
    const float* x = &pending_[position_ - kTaps / 2 + 1 - base_];
    const float* row = &kernel_[static_cast<size_t>(phase) * kTaps];
    const float a = Dot(x, row);
    const float b = Dot(x, row + kTaps);
    out.push_back(a + (b - a) * weight);
    fraction_ += inputRate_;
    position_ += fraction_ / outputRate_;
    fraction_ %= outputRate_;
  }
  // Drop the input no later output can reach.
  const uint64_t keep = position_ - kTaps / 2 + 1;
  if (keep > base_ + 4096) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(keep - base_));
    base_ = keep;
  }
}

int16_t ToPcm16(float sample) {
  const float clipped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<int16_t>(std::lrint(clipped * 32767.0f));
}

}  // namespace vexor
