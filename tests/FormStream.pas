{ Free Pascal's own reader and writer of form streams, for the binary form
  tests: FormStream <mode> <input> <output>. A failure is written to standard
  output; the exit code is then 1. }
program FormStream;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils;

var
  Mode: string;
  Input, Output: TFileStream;

begin
  if ParamCount <> 3 then
  begin
    WriteLn('usage: FormStream text2bin|bin2text|text2res|res2text <input> <output>');
    Halt(2);
  end;
  Mode := ParamStr(1);
  try
    Input := TFileStream.Create(ParamStr(2), fmOpenRead);
    try
      Output := TFileStream.Create(ParamStr(3), fmCreate);
      try
        if Mode = 'text2bin' then
          ObjectTextToBinary(Input, Output)
        else if Mode = 'bin2text' then
          ObjectBinaryToText(Input, Output)
        else if Mode = 'text2res' then
          ObjectTextToResource(Input, Output)
        else if Mode = 'res2text' then
          ObjectResourceToText(Input, Output)
        else
          raise Exception.Create('Unknown mode ' + Mode);
      finally
        Output.Free;
      end;
    finally
      Input.Free;
    end;
  except
    on E: Exception do
    begin
      WriteLn(E.ClassName, ': ', E.Message);
      Halt(1);
    end;
  end;
end.
