vs_3_0
// The centre and the four offset coordinates of the large blur (two offsets a register), each moved onto
// the target's pixel centres (c0.xy: half a pixel).
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_texcoord2 o3
mov o0, v0
add r0.xy, v1.xy, c0.xy
mov o1.xy, r0.xy
mov o1.zw, v1
add o2.xy, r0.xy, c1.xy
add o2.zw, r0.xyxy, c1
add o3.xy, r0.xy, c2.xy
add o3.zw, r0.xyxy, c2
