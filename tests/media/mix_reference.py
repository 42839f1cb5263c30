#!/usr/bin/python3
"""Reference answers for the mixer tests, computed with numpy and the wave module.

Every mode prints its answer on standard error (the test harness reads that stream).
  wavframes IN.wav OUT.raw          the data frames as Python's wave module reads them
  tile PCM.s16 CHANNELS TIMES VOLUME OUT.f32
                                    max |difference| between the render and the sound played
                                    TIMES times at the volume (mono to both sides), then silence
  weighted LIST OUT.f32             max |difference| between the render and the weighted sum of the
                                    voices in LIST (lines: PCM.s16 CHANNELS VOLUME BALANCE)
  peak OUT.f32                      the frequency (Hz) of the strongest bin of the left channel
"""
import sys
import wave

import numpy as np

RATE = 44100


def load_s16(path, channels):
    return np.fromfile(path, dtype='<i2').astype(np.float64).reshape(-1, channels) / 32768.0


def load_out(path):
    return np.fromfile(path, dtype='<f4').astype(np.float64).reshape(-1, 2)


def as_stereo(pcm):
    return np.repeat(pcm, 2, axis=1) if pcm.shape[1] == 1 else pcm


def balance_matrix(channels, x):
    """Rows: output left, right; columns: source channels."""
    left_gain = 1.0 if x < 0 else 1.0 - x
    right_gain = 1.0 if x > 0 else 1.0 + x
    if channels == 1:
        return np.array([[left_gain], [right_gain]])
    return np.array([[left_gain, 0.0 if x > 0 else -x], [max(0.0, x), right_gain]])


def padded(signal, frames):
    out = np.zeros((frames, 2))
    n = min(frames, len(signal))
    out[:n] = signal[:n]
    return out


def main(argv):
    mode = argv[1]
    if mode == 'wavframes':
        with wave.open(argv[2], 'rb') as w:
            data = w.readframes(w.getnframes())
        with open(argv[3], 'wb') as f:
            f.write(data)
        print('frames=%d' % (len(data)), file=sys.stderr)
    elif mode == 'tile':
        pcm = as_stereo(load_s16(argv[2], int(argv[3])))
        out = load_out(argv[6])
        expected = padded(np.tile(pcm, (int(argv[4]), 1)) * float(argv[5]), len(out))
        print('max_diff=%.9g' % np.max(np.abs(out - expected)), file=sys.stderr)
    elif mode == 'weighted':
        out = load_out(argv[3])
        total = np.zeros_like(out)
        with open(argv[2]) as voices:
            for line in voices:
                path, channels, volume, balance = line.split()
                pcm = load_s16(path, int(channels))
                mixed = pcm @ balance_matrix(int(channels), float(balance)).T * (float(volume) / 100.0)
                total += padded(mixed, len(out))
        expected = np.clip(total, -1.0, 1.0)
        print('max_diff=%.9g' % np.max(np.abs(out - expected)), file=sys.stderr)
    elif mode == 'peak':
        left = load_out(argv[2])[:, 0]
        spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
        freqs = np.fft.rfftfreq(len(left), 1.0 / RATE)
        print('peak_hz=%.3f' % freqs[np.argmax(spectrum)], file=sys.stderr)
    else:
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
