vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
def c0, 0, 0, 0, 1
mov o0.xy, v0.xy
mov o0.zw, c0.zw
mov o1, v1
