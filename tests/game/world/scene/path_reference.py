# An independent evaluation of keyed spline paths in double precision: reads paths (wrap mode, key times,
# points, tension/continuity/bias per key, sample times) as JSON on standard input and writes, for each
# path, the point and the unit direction of travel at each sample time as JSON on standard output.
import json
import sys

import numpy as np


def neighbours(times, n, i, closed):
    if closed and n >= 2:
        last = times[n - 1]
        prev, tprev = (n - 2, times[n - 2] - last) if i == 0 else (i - 1, times[i - 1])
        nxt, tnext = (1, times[1] + last) if i + 1 == n else (i + 1, times[i + 1])
        nxt2, tnext2 = (i + 3 - n, times[i + 3 - n] + last) if i + 2 >= n else (i + 2, times[i + 2])
        return prev, tprev, nxt, tnext, nxt2, tnext2
    prev = i - 1 if i > 0 else i
    nxt = i + 1 if i + 1 < n else i
    nxt2 = nxt + 1 if nxt + 1 < n else nxt
    return prev, times[prev], nxt, times[nxt], nxt2, times[nxt2]


def tangents(points, tcb, times, i, closed):
    n = len(points)
    prev, tprev, nxt, tnext, nxt2, tnext2 = neighbours(times, n, i, closed)
    t, c, b = tcb[i][:3]
    if tprev == tnext:
        out0 = np.zeros(4)
    else:
        scale = (1 - abs(c)) * (tnext - times[i]) / (tnext - tprev) + 0.5 * abs(c)
        out0 = ((1 - t) * (1 + c) * (1 + b) * (points[i] - points[prev]) +
                (1 - t) * (1 - c) * (1 - b) * (points[nxt] - points[i])) * scale
    t, c, b = tcb[nxt][:3]
    if times[i] == tnext2:
        in1 = np.zeros(4)
    else:
        scale = (1 - abs(c)) * (tnext - times[i]) / (tnext2 - times[i]) + 0.5 * abs(c)
        in1 = ((1 - t) * (1 - c) * (1 + b) * (points[nxt] - points[i]) +
               (1 - t) * (1 + c) * (1 - b) * (points[nxt2] - points[nxt])) * scale
    return out0, in1


def sample(path, s):
    times = np.array(path["times"], dtype=np.float64)
    points = np.array(path["points"], dtype=np.float64).reshape(-1, 4)
    tcb = np.array(path["tcb"], dtype=np.float64).reshape(-1, 4)
    closed = path["wrap"] == 2
    n = len(points)
    i = 0
    while i < n and s > times[i]:
        i += 1
    if i < n and times[i] == s:
        out0, in1 = tangents(points, tcb, times, i, closed) if i < n - 1 else tangents(points, tcb, times, i - 1, closed)
        d = out0 if i < n - 1 else in1
        return points[i], d
    i -= 1
    f = (s - times[i]) / (times[i + 1] - times[i])
    m0, m1 = tangents(points, tcb, times, i, closed)
    p0, p1 = points[i], points[i + 1]
    h = np.array([2 * f**3 - 3 * f**2 + 1, 3 * f**2 - 2 * f**3, f**3 - 2 * f**2 + f, f**3 - f**2])
    dh = np.array([6 * f**2 - 6 * f, 6 * f - 6 * f**2, 3 * f**2 - 4 * f + 1, 3 * f**2 - 2 * f])
    basis = np.stack([p0, p1, m0, m1])
    return h @ basis, dh @ basis


def main():
    paths = json.load(sys.stdin)
    result = []
    for path in paths:
        samples = []
        for s in path["samples"]:
            p, d = sample(path, s)
            length = np.linalg.norm(d)
            d = d / length if length * length > 1e-4 else np.array([0.0, 0.0, 1.0, 0.0])
            samples.append({"point": p.tolist(), "direction": d.tolist()})
        result.append(samples)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
