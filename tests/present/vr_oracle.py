"""Independent answers for the VR math tests: numpy and scipy read the cases the test wrote
(one case per line, space-separated numbers) and write one line of expected numbers per case.

usage: vr_oracle.py poses|inverse|box|ray IN OUT
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

S = np.diag([1.0, -1.0, -1.0])


def rot(q):
    # scipy takes (x, y, z, w) and normalises.
    return Rotation.from_quat(q).as_matrix()


def poses(v):
    eq, ep, rq, rp, fov = v[0:4], v[4:7], v[7:11], v[11:14], v[14:18]
    units, w, h = v[18], v[19], v[20]
    a, b = rot(eq), rot(rq)
    view_r = S @ a.T @ b @ S
    view_t = units * (S @ (a.T @ (rp - ep)))
    tl, tr, tu, td = np.tan(fov)
    fx, fy = w / (tr - tl), h / (tu - td)
    proj = [fx, fy, -tl * fx - w / 2.0, tu * fy - h / 2.0]
    # eye -> reference as a transform: the same relation from the other side
    xf_r = S @ b.T @ a @ S
    xf_t = units * (S @ (b.T @ (ep - rp)))
    return list(view_r.ravel()) + list(view_t) + proj + list(xf_r.ravel()) + list(xf_t)


def inverse(v):
    m = v.reshape(3, 3)
    return [np.linalg.det(m)] + list(np.linalg.inv(m).ravel())


def box(v):
    lo, hi = v[0:3], v[3:6]
    m1, t1, m2, t2 = v[6:15].reshape(3, 3), v[15:18], v[18:27].reshape(3, 3), v[27:30]
    sx, sy, cx, cy, w, h = v[30:36]
    corners = np.array([[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]]
                        for i in range(8)])
    q = (m2 @ (m1 @ corners.T + t1[:, None]) + t2[:, None]).T
    if (np.abs(q[:, 0]) >= 32760).any() or (np.abs(q[:, 1]) >= 32760).any() or (np.abs(q[:, 2]) >= 65530).any():
        return [-1]
    x, y, z = q[:, 0] * sx, q[:, 1] * sy, q[:, 2]
    # Each plane must keep at least one corner on its inner side (2 pixels of slack).
    planes = [z >= -1, (2 + cx) * z + x >= -2, (w - cx + 2) * z - x >= -2, (2 + cy) * z + y >= -2,
              (h - cy + 2) * z - y >= -2]
    return [1 if all(p.any() for p in planes) else 0]


def ray(v):
    o, d, lo, hi, t0, t1 = v[0:3], v[3:6], v[6:9], v[9:12], v[12], v[13]
    par = np.abs(d) < 1e-9
    if (par & ((o < lo) | (o > hi))).any():
        return [0, 0]
    with np.errstate(divide="ignore", invalid="ignore"):
        a = np.where(par, -np.inf, (lo - o) / np.where(par, 1, d))
        b = np.where(par, np.inf, (hi - o) / np.where(par, 1, d))
    near = max(t0, np.minimum(a, b).max())
    far = min(t1, np.maximum(a, b).min())
    return [1, near] if near <= far else [0, 0]


def main():
    fn = {"poses": poses, "inverse": inverse, "box": box, "ray": ray}[sys.argv[1]]
    with open(sys.argv[2]) as f, open(sys.argv[3], "w") as out:
        for line in f:
            if line.strip():
                vals = fn(np.array([float(t) for t in line.split()]))
                out.write(" ".join(repr(float(x)) for x in vals) + "\n")


main()
