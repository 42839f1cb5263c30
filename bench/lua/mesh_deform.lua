-- Writes a 10,000-vertex mesh's positions as packed little-endian floats into a table, as a
-- script deforming a mesh each frame would; prints the seconds one frame took.
local frames = 50
local vertices = {}
local start = os.clock()
for frame = 1, frames do
    local x = 0.0
    for i = 0, 9999 do
        vertices[i + 1] = string.pack("<fff", x, x * 0.5, 1.0)
        x = x + 0.001
    end
end
print((os.clock() - start) / frames, #vertices)
