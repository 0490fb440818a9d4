#!/usr/bin/python3
"""Reference answers for the presentation scene's pose math, from scipy's rotations and numpy.

Usage: presentation_oracle.py OUT_FILE SEED COUNT

Writes COUNT random cases of two kinds, one per line, every number as Python's repr (which a
C strtod reads back exactly):

  blend  phase
         cam_prev(pos3 quat_wxyz4) cam_cur(pos3 quat4) L_prev(9) L_cur(9)
         item_prev(pos3 quat4 scale3) item_cur(pos3 quat4 scale3)
         verts_prev(3x3) verts_cur(3x3)
         -> cam_blend(pos3 quat4) out(3x3)
  matrix rigid  M(9 row-major) pos3 point3
         -> ok  quat4 scale3  forward3  inverse3

The blend answers use scipy's Slerp for both rotations; the matrix answers decompose M with
numpy and get the rotation from scipy's Rotation.from_matrix, and the point answers come straight
from M (pos + M p, and M^-1 (p - pos)).
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def wxyz(r):
    x, y, z, w = r.as_quat()
    return [w, x, y, z]


def from_wxyz(q):
    return Rotation.from_quat([q[1], q[2], q[3], q[0]])


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def random_quat(rng):
    # Not unit length on purpose: the scene normalises what it stores.
    q = wxyz(Rotation.random(random_state=rng))
    return list(np.array(q) * rng.uniform(0.5, 2.0))


def slerp(q0, q1, t):
    return Slerp([0.0, 1.0], Rotation.concatenate([from_wxyz(q0), from_wxyz(q1)]))([t])[0]


def far_apart(q0, q1):
    a = np.array(q0) / np.linalg.norm(q0)
    b = np.array(q1) / np.linalg.norm(q1)
    return abs(float(a @ b)) < 0.999  # the scene blends nearly equal rotations linearly


def blend_case(rng):
    while True:
        cq0, cq1, iq0, iq1 = (random_quat(rng) for _ in range(4))
        if far_apart(cq0, cq1) and far_apart(iq0, iq1):
            break
    phase = float(rng.uniform(0.0, 1.0))
    cp0, cp1, ip0, ip1 = (rng.uniform(-5.0, 5.0, 3) for _ in range(4))
    signs = rng.choice([-1.0, 1.0], 3)
    is0 = signs * rng.uniform(0.25, 3.0, 3)
    is1 = signs * rng.uniform(0.25, 3.0, 3)
    L0 = np.eye(3) + rng.uniform(-0.2, 0.2, (3, 3))
    L1 = np.eye(3) + rng.uniform(-0.2, 0.2, (3, 3))
    v0 = rng.uniform(-2.0, 2.0, (3, 3))
    v1 = rng.uniform(-2.0, 2.0, (3, 3))

    cam_r = slerp(cq0, cq1, phase)
    cam_p = (1 - phase) * cp0 + phase * cp1
    item_r = slerp(iq0, iq1, phase)
    item_p = (1 - phase) * ip0 + phase * ip1
    item_s = (1 - phase) * is0 + phase * is1
    L = (1 - phase) * L0 + phase * L1
    outs = []
    for k in range(3):
        p = ((1 - phase) * v0[k] + phase * v1[k]) * item_s
        world = item_p + item_r.apply(p)
        cam = cam_r.inv().apply(world - cam_p)
        outs.extend(L @ cam)
    inputs = [phase, *cp0, *cq0, *cp1, *cq1, *L0.ravel(), *L1.ravel(), *ip0, *iq0, *is0, *ip1, *iq1, *is1,
              *v0.ravel(), *v1.ravel()]
    return "blend " + fmt(inputs) + " -> " + fmt([*cam_p, *wxyz(cam_r), *outs])


def matrix_case(rng):
    rigid = int(rng.integers(0, 2))
    R = Rotation.random(random_state=rng).as_matrix()
    if rigid:
        # Axes a little off unit length still count as rigid; the pose takes unit scale.
        s = rng.uniform(1.0 - 0.003, 1.0 + 0.003, 3)
    else:
        s = rng.choice([-1.0, 1.0], 3) * rng.uniform(0.1, 4.0, 3)
    M = R @ np.diag(s)
    pos = rng.uniform(-10.0, 10.0, 3)
    point = rng.uniform(-3.0, 3.0, 3)
    # Decomposition: unit columns, their lengths as the scale, a mirror moved into scale x.
    lengths = np.linalg.norm(M, axis=0)
    cols = M / lengths
    scale = np.ones(3) if rigid else lengths.copy()
    if np.linalg.det(cols) < 0:
        scale[0] = -scale[0]
        cols[:, 0] = -cols[:, 0]
    q = wxyz(Rotation.from_matrix(cols))
    if rigid:
        forward = pos + cols @ point
        inverse = cols.T @ (point - pos)
    else:
        forward = pos + M @ point
        inverse = np.linalg.solve(M, point - pos)
    return ("matrix " + fmt([rigid, *M.ravel(), *pos, *point]) + " -> " +
            fmt([1, *q, *scale, *forward, *inverse]))


def main():
    out, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    with open(out, "w") as f:
        for _ in range(count):
            f.write(blend_case(rng) + "\n")
            f.write(matrix_case(rng) + "\n")


if __name__ == "__main__":
    main()
