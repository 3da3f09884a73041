-- Integer loops: nested counting loops, then a while loop (the Collatz
-- sequences of every start below 100,000).  n / 2 of an even n is exact;
-- it keeps the program valid for LuaJIT, which has no integer division.
local total = 0
for i = 1, 3000 do
  for j = 1, 1000 do
    total = (total + i * j + (i + j) % 7) % 1000003
  end
end
local steps = 0
for i = 1, 99999 do
  local n = i
  while n ~= 1 do
    if n % 2 == 0 then n = n / 2 else n = 3 * n + 1 end
    steps = steps + 1
  end
end
print(total .. " " .. steps)
