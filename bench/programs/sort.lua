-- Sorting an array: quicksort of 200,000 pseudo-random integers, then a
-- check of the order and a checksum.
local n = 200000
local a = {}

local function quicksort(lo, hi)
  while lo < hi do
    local i, j = lo, hi
    local pivot = a[math.floor((lo + hi) / 2)]
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(lo, j)
      lo = i
    else
      quicksort(i, hi)
      hi = j
    end
  end
end

local seed = 42
for i = 1, n do
  seed = (seed * 1103 + 12345) % 1000003
  a[i] = seed
end
quicksort(1, n)
local sorted, sum = true, 0
for i = 2, n do
  if a[i - 1] > a[i] then sorted = false end
end
for i = 1, n do
  sum = (sum + a[i] % 1000 * (i % 1000)) % 1000000007
end
if sorted then print("sorted " .. sum) else print("not sorted") end
print(a[1] .. " " .. a[math.floor(n / 2)] .. " " .. a[n])
