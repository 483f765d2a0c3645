vs_3_0
// The screen quad, its texture coordinates moved onto the target's pixel centres (c0.xy: half a pixel).
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
mov o0, v0
add o1.xy, v1.xy, c0.xy
mov o1.zw, v1
