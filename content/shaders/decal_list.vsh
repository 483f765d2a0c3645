vs_3_0
dcl_position v0
dcl_color v1
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
m4x4 o0, v0, c0
m4x4 r0, v0, c4
mov o1, v1
mov o2, r0
