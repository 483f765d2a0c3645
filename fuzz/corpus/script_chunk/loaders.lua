local s = loadstring("return 1")
rawset(_G, "r", s())
_G.z = {1, 2, 3}
error("boom")
