vs_3_0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_color v3
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
dcl_texcoord1 o3
m4x4 r0, v0, c0
add r0.xy, r0, v1
m4x4 o0, r0, c4
mov o1, v3
mov o2, v2
mov o3, r0.zzzz
