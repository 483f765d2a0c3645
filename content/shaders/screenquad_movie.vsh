vs_3_0
def c0, 0.5, -0.5, 0.5, 0
dcl_position v0
dcl_color v1
dcl_position o0
dcl_texcoord0 o1
mov o0, v0
mad o1, v0.xyxy, c0.xyxy, c0.zzzz
