vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
m4x4 r0, v0, c0
mov o0, r0
rcp r1.x, r0.w
mul o1, r0.z, r1.x
mov o2, v1
