vs_3_0
// The centre and the eight offset coordinates of the large blur of nine taps (two offsets a register,
// c1 to c4), each moved onto the target's pixel centres (c0.xy: half a pixel).
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
dcl_texcoord2 o3
dcl_texcoord3 o4
dcl_texcoord4 o5
mov o0, v0
add r0.xy, v1.xy, c0.xy
mov o1.xy, r0.xy
mov o1.zw, v1
add o2.xy, r0.xy, c1.xy
add o2.zw, r0.xyxy, c1
add o3.xy, r0.xy, c2.xy
add o3.zw, r0.xyxy, c2
add o4.xy, r0.xy, c3.xy
add o4.zw, r0.xyxy, c3
add o5.xy, r0.xy, c4.xy
add o5.zw, r0.xyxy, c4
