vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_2d s0
dcl_position o0
dcl_texcoord0 o1
def c8, 0, 0, 0, 0.5
mov r1, c8.xxxx
mov r1.xy, v1.zw
texldl r2, r1, s0
mov r0, v0
add r0.y, r0.y, r2.x
m4x4 o0, r0, c0
rcp r3.x, c4.x
add r1.x, v1.z, r3.x
texldl r4, r1, s0
add r1.x, v1.z, -r3.x
texldl r5, r1, s0
add r6.x, r4.x, -r5.x
rcp r3.y, c4.z
mul r6.x, r6.x, r3.y
mul r6.x, r6.x, c8.w
mov o1, v1
mov o1.z, r6.x
