// The knob cap, photographed from straight above: a black knob with a faceted skirt that
// sits on a round foot, a turned top face, and a white pointer line with a black border at
// 12 o'clock that runs from near the centre over the top and down the skirt. The editor turns
// this picture about its centre, so the lighting is nearly the same from every side, with a
// slight lean to the upper left. Units are image pixels; the knob's axis stands at (CX, CZ) in
// a 608 x 608 frame.

#version 3.7;

global_settings {
    assumed_gamma 1.0
    max_trace_level 6
    ambient_light rgb 1
}

#declare Size = 608;
#declare CX = 304;
#declare CZ = 304;

#declare FootRadius = 268.5;   // the round foot: the cap's outline
#declare SkirtTop = 216;       // radius where the faceted skirt meets the top face
#declare SkirtHeight = 70;
#declare Facets = 14;
#declare FaceRadius = 206;     // turned top face
#declare FaceHeight = SkirtHeight + 8;

camera {
    orthographic
    location <CX, 1000, CZ>
    direction <0, -1, 0>
    up <0, 0, Size>
    right <Size, 0, 0>
}

// A small light nearly overhead, leaning to the upper left: its sheen runs across the turned
// top along that line. A soft light from the upper left for the body, and a lit wall all
// round, out of the picture, that the facets of the skirt mirror, each a different part of
// it, so that every facet shows its own brightness.
light_source {
    <CX - 900, 2600, CZ + 900>
    color rgb 0.9
}
light_source {
    <CX - 2000, 2400, CZ + 2000>
    color rgb 0.55
    area_light <700, 0, 0>, <0, 0, 700>, 4, 4
    adaptive 1 jitter circular orient
}
cylinder {
    <CX, -50, CZ>, <CX, 600, CZ>, 760
    open
    pigment {
        function {
            0.14 + 0.6 * pow(max(0, cos(atan2(x, z) + pi / 4)), 2)
                + 0.3 * pow(0.5 + 0.5 * sin(5.3 * atan2(x, z) + 0.4), 4)
        }
        color_map { [0 rgb 0] [1 rgb 1] }
        translate <CX, 0, CZ>
    }
    finish { ambient 0 diffuse 0 emission 1 }
    no_shadow
}

// The pointer: a white band along +z from near the centre outwards, painted inside a matt
// black border. The editor shows this cap as small as 21 pixels across (a small knob at 50 %),
// where the band is still more than a pixel wide and the border keeps it apart from the sheen
// of the top beside it; at 200 % it reads as a bold line, as on the machine.
#declare PointerWidth = 30;
#declare PointerEdge = 7;
#declare Pointer = box { <-PointerWidth / 2, -10, 34>, <PointerWidth / 2, 200, 400> }
#declare PointerBorder = box { <-PointerWidth / 2 - PointerEdge, -10, 34 - PointerEdge>,
                               <PointerWidth / 2 + PointerEdge, 200, 400> }
#declare PointerPaint = texture {
    object {
        Pointer
        texture {
            pigment { color rgb 0.006 }
            finish { ambient 0.02 diffuse 0.6 specular 0.015 roughness 0.03 }
        }
        texture {
            pigment { color rgb <0.94, 0.94, 0.91> }
            finish { ambient 0.02 diffuse 0.7 specular 0.4 roughness 0.01 }
        }
    }
}

#macro KnobTexture(Base, Shine, Rough, Refl)
    texture {
        object {
            PointerBorder
            texture {
                pigment { color rgb Base }
                finish { ambient 0.02 diffuse 0.7 specular Shine roughness Rough reflection { Refl } }
            }
            texture { PointerPaint }
        }
    }
#end

// The turned top: fine rings of slightly different sheen, and the two broad sweeps of light
// that a turned face shows along the line toward the lamp.
#declare TurnedSheen = pigment {
    function {
        0.014 + 0.05 * pow(abs(cos(atan2(x, z) + pi / 4)), 10) * min(1, sqrt(x * x + z * z) / 60)
            + 0.006 * sin(sqrt(x * x + z * z) * 2.7) + 0.004 * sin(sqrt(x * x + z * z) * 0.83)
    }
    color_map { [0 rgb 0] [1 rgb 1] }
}

// Faceted skirt: a polygonal frustum standing on the round foot. Facet 0 faces 12 o'clock
// and carries the pointer.
#declare SkirtFoot = 252;       // circumradius of the facets where they meet the foot
#declare BottomInradius = SkirtFoot * cos(pi / Facets);
#declare TopInradius = SkirtTop * cos(pi / Facets) * 0.995;
#declare FacetSlope = (BottomInradius - TopInradius) / SkirtHeight;
#declare Skirt = intersection {
    cone { <0, 0, 0>, SkirtFoot + 4, <0, SkirtHeight, 0>, SkirtTop }
    #for (K, 0, Facets - 1)
        plane {
            <0, FacetSlope, 1>, BottomInradius / sqrt(1 + FacetSlope * FacetSlope)
            rotate y * (360 / Facets) * K
        }
    #end
    KnobTexture(0.016, 0.9, 0.006, 0.22)
}

// Foot: a thin round flange under the skirt with a softened edge.
#declare Foot = union {
    cylinder { <0, 0, 0>, <0, 7, 0>, FootRadius - 3 }
    torus { FootRadius - 3, 3 translate y * 4 }
    cylinder { <0, 0, 0>, <0, 4, 0>, FootRadius - 3 }
    KnobTexture(0.012, 0.35, 0.004, 0.08)
}

// Top: the turned face, very slightly domed, with a small chamfer to the skirt.
#declare Top = union {
    cone { <0, SkirtHeight - 0.01, 0>, SkirtTop, <0, FaceHeight, 0>, FaceRadius }
    intersection {
        sphere { <0, FaceHeight - 7070, 0>, 7070 + 3 }
        cylinder { <0, FaceHeight - 1, 0>, <0, FaceHeight + 10, 0>, FaceRadius }
    }
    texture {
        pigment { TurnedSheen }
        normal { onion 0.12 scale 2.2 }
        finish { ambient 0.02 diffuse 0.55 specular 0.7 roughness 0.0035 }
    }
    texture {
        pigment { color rgbt 1 }
        finish { ambient 0.02 diffuse 0.7 specular 0.4 roughness 0.01 }
    }
}

// The pointer's paint over the top and its chamfer, a quarter of a unit proud of them, so that
// the turning and its sheen stay off the paint.
#declare TopPaint = intersection {
    union {
        cone { <0, SkirtHeight - 0.01, 0>, SkirtTop + 0.25, <0, FaceHeight + 0.25, 0>, FaceRadius + 0.25 }
        intersection {
            sphere { <0, FaceHeight - 7070, 0>, 7070 + 3.25 }
            cylinder { <0, FaceHeight - 1, 0>, <0, FaceHeight + 10, 0>, FaceRadius + 0.25 }
        }
    }
    object { PointerBorder }
    texture { PointerPaint }
}

union {
    object { Foot }
    object { Skirt }
    object { Top }
    object { TopPaint }
    translate <CX, 0, CZ>
}
