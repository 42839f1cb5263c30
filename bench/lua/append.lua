-- Build a string by 100,000 appends of one character.
local start = os.clock()
local s = ""
for i = 1, 100000 do
    s = s .. "x"
end
print(os.clock() - start, #s)
