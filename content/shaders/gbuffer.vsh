vs_3_0
dcl_position v0
dcl_position o0
dcl_texcoord0 o1
m4x4 o0, v0, c0
m4x4 r0, v0, c4
mov o1, r0
