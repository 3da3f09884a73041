program Loops;
{ Integer loops: nested counting loops, then a while loop (the Collatz
  sequences of every start below 100,000; none leaves 32 bits). }
{$mode objfpc}
var
  I, J, Total, N, Steps: LongInt;
begin
  Total := 0;
  for I := 1 to 3000 do
    for J := 1 to 1000 do
      Total := (Total + I * J + (I + J) mod 7) mod 1000003;
  Steps := 0;
  for I := 1 to 99999 do
  begin
    N := I;
    while N <> 1 do
    begin
      if N mod 2 = 0 then N := N div 2 else N := 3 * N + 1;
      Steps := Steps + 1;
    end;
  end;
  WriteLn(Total, ' ', Steps);
end.
