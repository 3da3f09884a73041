program Fib;
{ Recursive calls: the naive Fibonacci function. }
{$mode objfpc}

function Fib(N: Integer): Integer;
begin
  if N < 2 then Result := N
  else Result := Fib(N - 1) + Fib(N - 2);
end;

begin
  WriteLn(Fib(32));
end.
