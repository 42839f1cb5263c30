#!/usr/bin/python3
# Prints the easing-curve table of tween_curve_test.cpp, computed in numpy float32.
import numpy as np

f = np.float32
PI = f(3.14159274)
HALF_PI = f(1.57079637)


def curves(t):
    one = f(1)
    return [
        t,
        (f(3) - f(2) * t) * t * t,
        f(8) * t**4 if t < f(0.5) else one - f(8) * (one - t) ** 4,
        t * t,
        t * np.power(f(256), t - one),
        one - (one - t) * (one - t),
        one - (one - t) * np.power(f(256), -t),
        one + np.abs(np.sin(f(2.5) * PI * t - HALF_PI)) * np.power(f(2), f(-3) * t) * (t - one),
        one + np.sin(f(3) * PI * t - HALF_PI) * np.power(f(2), f(-5) * t) * (one - t),
    ]


for x in ["0.1", "0.25", "0.5", "0.75", "0.9"]:
    values = ", ".join(f"{np.float32(v):.9g}f" for v in curves(f(x)))
    print(f"    {{{x}f, {{{values}}}}},".replace(" 1f", " 1.0f"))
