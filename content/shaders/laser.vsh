vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_color v2
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
m4x4 r0, v0, c0
m4x4 o0, r0, c4
mov o1, v2
mov o2, v1
