-- A sieve of Eratosthenes over an array of Booleans, run 30 times.
local size = 200000
local composite = {}
local count
for round = 1, 30 do
  for i = 0, size do composite[i] = false end
  count = 0
  for i = 2, size do
    if not composite[i] then
      count = count + 1
      local j = i + i
      while j <= size do
        composite[j] = true
        j = j + i
      end
    end
  end
end
print(count)
