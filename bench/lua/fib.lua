-- Recursive Fibonacci of 27: function calls and returns.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
local start = os.clock()
local result = fib(27)
print(os.clock() - start, result)
