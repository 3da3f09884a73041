-- String building: lines of numbers joined by concatenation, measured and
-- sampled character by character.
local total, check = 0, 0
local line
for i = 1, 60000 do
  line = ""
  for j = 1, 12 do
    line = line .. tostring(i * j) .. ","
  end
  total = total + #line
  if line:sub(#line - 1, #line - 1) == "0" then check = check + 1 end
end
print(total .. " " .. check)
print(line)
