-- Fill an array of 1,000,000 integers and sort it.
local start = os.clock()
local a = {}
for i = 0, 999999 do
    a[i + 1] = (i * 2003) % 1000003
end
table.sort(a)
print(os.clock() - start, a[1] + a[1000000])
