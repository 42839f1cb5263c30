-- Nested integer loops, 3,000 x 3,000, with a multiply and a remainder in the body.
local start = os.clock()
local s = 0
for i = 1, 3000 do
    for j = 1, 3000 do
        s = (s + i * j) % 1000003
    end
end
print(os.clock() - start, s)
