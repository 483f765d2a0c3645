vs_3_0
def c15, 3, 1, 0, 0
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_texcoord0 v3
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
mul r0, v2, c15.x
mova a0, r0
dp4 r1.x, v0, c16[a0.x]
dp4 r1.y, v0, c17[a0.x]
dp4 r1.z, v0, c18[a0.x]
mul r2.xyz, r1.xyz, v1.x
dp4 r1.x, v0, c16[a0.y]
dp4 r1.y, v0, c17[a0.y]
dp4 r1.z, v0, c18[a0.y]
mad r2.xyz, r1.xyz, v1.y, r2.xyz
dp4 r1.x, v0, c16[a0.z]
dp4 r1.y, v0, c17[a0.z]
dp4 r1.z, v0, c18[a0.z]
mad r2.xyz, r1.xyz, v1.z, r2.xyz
dp4 r1.x, v0, c16[a0.w]
dp4 r1.y, v0, c17[a0.w]
dp4 r1.z, v0, c18[a0.w]
mad r2.xyz, r1.xyz, v1.w, r2.xyz
mov r2.w, c15.y
m4x4 o0, r2, c0
m4x4 r3, r2, c4
mov o1, r3
mov r4.xy, v3.xy
mov r4.zw, c15.zy
dp4 o2.x, r4, c8
dp4 o2.y, r4, c9
mov o2.zw, c15.zy
