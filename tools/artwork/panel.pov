// The Tavilon front panel, seen straight from the front as a photograph on the copy stand:
// a painted yellow frame with black channels for the button rows and brushed black plates
// for the sections. Units are panel-grid pixels (2000 x 667); x to the right, z up the
// picture, y toward the camera. The maps and screw positions come from panel_maps.py.

#version 3.7;
#include "colors.inc"

global_settings {
    assumed_gamma 1.0
    max_trace_level 8
    ambient_light rgb 1
}

#include "panel_heights.inc"

#declare W = 2000;
#declare H = 667;

camera {
    orthographic
    location <W / 2, 400, H / 2>
    direction <0, -1, 0>
    up <0, 0, H>
    right <W, 0, 0>
}

// Key light from the upper left, a large soft box; a weak fill from the lower right.
light_source {
    <-1700, 2300, H + 1600>
    color rgb <1.0, 0.97, 0.92> * 1.55
    area_light <500, 0, 0>, <0, 0, 500>, 6, 6
    adaptive 1
    jitter
    circular
    orient
}
light_source {
    <W + 2500, 3000, -2500>
    color rgb <0.95, 0.95, 0.92> * 0.2
    shadowless
}

#declare HeightMapPigment = pigment {
    image_map { png "albedo.png" interpolate 2 }
    rotate x * 90
    scale <W, 1, H>
}

#declare PaintFinish = finish { ambient 0.045 diffuse 0.78 specular 0.32 roughness 0.018 brilliance 1.1 }
#declare SlotFinish = finish { ambient 0.02 diffuse 0.75 specular 0.05 roughness 0.03 }
#declare PlateFinish = finish { ambient 0.03 diffuse 0.8 specular 0.22 roughness 0.035 metallic 0.3 }
#declare DisplayFinish = finish { ambient 0.02 diffuse 0.5 specular 0.9 roughness 0.004 reflection { 0.06 } }

#declare PaintTexture = texture {
    pigment { HeightMapPigment }
    normal { bumps 0.035 scale 1.6 }
    finish { PaintFinish }
}
#declare SlotTexture = texture {
    pigment { HeightMapPigment }
    normal { granite 0.025 scale 8 }
    finish { SlotFinish }
}
#declare PlateTexture = texture {
    pigment { HeightMapPigment }
    normal { bumps 0.05 scale <160, 1, 0.9> }
    finish { PlateFinish }
}
#declare DisplayTexture = texture {
    pigment { HeightMapPigment }
    finish { DisplayFinish }
}

#declare BezelTexture = texture {
    pigment { HeightMapPigment }
    finish { ambient 0.03 diffuse 0.6 specular 0.6 roughness 0.01 metallic 0.6 }
}

height_field {
    png "height.png"
    smooth
    scale <W - 1, HeightHigh - HeightLow, H - 1>
    translate <0.5, HeightLow, 0.5>
    texture {
        pigment_pattern {
            image_map { png "material.png" gamma 1.0 }
            rotate x * 90
            scale <W, 1, H>
        }
        // material.png holds 50 grey levels per material: paint, slot, plate, display, bezel.
        texture_map {
            [0.00 PaintTexture]
            [0.097 PaintTexture]
            [0.099 SlotTexture]
            [0.293 SlotTexture]
            [0.295 PlateTexture]
            [0.489 PlateTexture]
            [0.491 DisplayTexture]
            [0.685 DisplayTexture]
            [0.687 BezelTexture]
            [1.00 BezelTexture]
        }
    }
}

// ---- Screws ---------------------------------------------------------------------------------

#declare NickelTexture = texture {
    pigment { rgb <0.62, 0.62, 0.60> }
    normal { bumps 0.08 scale <4, 1, 0.15> rotate y * 30 }
    finish { ambient 0.03 diffuse 0.45 specular 0.9 roughness 0.006 metallic 0.8 reflection { 0.12 metallic } }
}
#declare BlackOxideTexture = texture {
    pigment { rgb <0.03, 0.03, 0.033> }
    finish { ambient 0.02 diffuse 0.6 specular 0.8 roughness 0.02 metallic 0.3 reflection { 0.08 } }
}

// Pan-head Phillips screw, head radius R, at (X, Z) on a surface of height Y, turned by A degrees.
#macro PhillipsScrew(X, Y, Z, R, A)
    #local Dome = R * 0.42;
    #local SphR = (R * R + Dome * Dome) / (2 * Dome);
    difference {
        intersection {
            sphere { <0, Dome - SphR, 0>, SphR }
            cylinder { <0, -0.01, 0>, <0, Dome + 1, 0>, R }
        }
        #local Arm = R * 0.56;
        #local Slot = R * 0.16;
        #for (K, 0, 1)
            prism {
                linear_sweep linear_spline -1, Dome + 1, 5,
                <-Arm, -Slot>, <Arm, -Slot>, <Arm, Slot>, <-Arm, Slot>, <-Arm, -Slot>
                rotate y * 90 * K
                translate y * (Dome * 0.25)
            }
        #end
        cone { <0, Dome * 0.1, 0>, 0.05, <0, Dome + 0.4, 0>, R * 0.42 }
        texture { NickelTexture }
        rotate y * A
        translate <X, Y, Z>
    }
#end

// Button-head hex socket screw in black oxide.
#macro HexScrew(X, Y, Z, R, A)
    #local Dome = R * 0.5;
    #local SphR = (R * R + Dome * Dome) / (2 * Dome);
    difference {
        intersection {
            sphere { <0, Dome - SphR, 0>, SphR }
            cylinder { <0, -0.01, 0>, <0, Dome + 1, 0>, R }
        }
        prism {
            linear_sweep linear_spline -1, Dome + 1, 7,
            #for (K, 0, 6)
                #if (K > 0) , #end <cos(radians(60 * K)), sin(radians(60 * K))> * R * 0.4
            #end
            translate y * (Dome * 0.15)
        }
        texture { BlackOxideTexture }
        rotate y * A
        translate <X, Y, Z>
    }
#end

#macro FrameScrew(X, Z, A)
    // A shallow countersink in the paint, then the screw.
    PhillipsScrew(X, -0.6, Z, 12, A)
#end

#macro PlateScrew(X, Z, A)
    HexScrew(X, PlateTop - 0.3, Z, 9.5, A)
#end

#include "panel_screws.inc"
