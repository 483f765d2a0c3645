vs_3_0
// The fire composition's screen quad: its texture coordinates moved onto the frame's pixel centres (c1.xy:
// final_screen_offset, half a pixel of the target it draws into).
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1
mov o0, v0
add o1.xy, v1.xy, c1.xy
mov o1.zw, v1
