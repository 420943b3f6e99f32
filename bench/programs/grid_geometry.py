"""Generated grid geometry for the program benchmarks: pieces of at most
255 x 254 cells (65,280 vertices, within 16-bit indices), their triangles
in random order, as the text of geometry and collision pieces."""

MAX_SIDE = 255


def grid_shapes(triangles):
    """(width, height) in cells of the pieces that hold `triangles`."""
    shapes = []
    while triangles > 0:
        cells = min(max(1, triangles // 2), MAX_SIDE * (MAX_SIDE - 1))
        w = min(MAX_SIDE, cells)
        h = max(1, cells // w)
        shapes.append((w, h))
        triangles -= 2 * w * h
    return shapes


def grid_triangles(w, h, rng):
    """The two triangles of every cell, shuffled by `rng`."""
    tris = []
    for y in range(h):
        for x in range(w):
            a = y * (w + 1) + x
            tris.append((a, a + 1, a + w + 1))
            tris.append((a + 1, a + w + 2, a + w + 1))
    rng.shuffle(tris)
    return tris


def piece_text(index, w, h, tris, shaded):
    """A piece at height `index`: positions, and when `shaded` also the
    normals and colours a geometry needs."""
    n = (w + 1) * (h + 1)
    out = ["Piece { Index: %d Material: 0 VertexCount: %d TriangleCount: %d StreamCount: %d\n"
           % (index, n, len(tris), 3 if shaded else 1)]
    out.append(' Stream { Format: FLOAT3 Tag: "_POSITION"\n')
    out.extend("  %d ( %d.0 %d.0 %d.0 )\n" % (y * (w + 1) + x, x, y, index) for y in range(h + 1) for x in range(w + 1))
    out.append(" }\n")
    if shaded:
        out.append(' Stream { Format: FLOAT3 Tag: "_NORMAL"\n')
        out.extend("  %d ( 0.0 0.0 1.0 )\n" % v for v in range(n))
        out.append(' }\n Stream { Format: FLOAT4 Tag: "_RGBA"\n')
        out.extend("  %d ( 1.0 1.0 1.0 1.0 )\n" % v for v in range(n))
        out.append(" }\n")
    out.append(" Triangles {\n")
    out.extend("  %d ( %d %d %d )\n" % (i, t[0], t[1], t[2]) for i, t in enumerate(tris))
    out.append(" }\n}\n")
    return "".join(out)
