vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_normal v2
dcl_tangent v3
dcl_position o0
dcl_texcoord0 o1
mov r0, v0
add r0.y, r0.y, v2.w
m4x4 o0, r0, c0
mov o1, v1
mov o1.z, -v2.x
