{ Lists the objects and properties of a text form, as Free Pascal's classes
  unit reads it: one line per object (O, path, class, flags) and per property
  (P, object path, name, value). A collection's items are listed as
  properties named Name[index].Item. Values are their type and bytes in hex,
  so that equal lines mean equal values. Exit code 3 when the form cannot be
  read. With "@list" it lists each form named in the file list in turn. }
program FormList;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils;

var
  Bin: TMemoryStream;

function ReadByte: Byte;
begin
  Bin.ReadBuffer(Result, 1);
end;

function ReadDWord: LongWord;
begin
  Bin.ReadBuffer(Result, 4);
  Result := LEtoN(Result);
end;

function ReadShort: string;
var
  N: Byte;
begin
  N := ReadByte;
  SetLength(Result, N);
  if N > 0 then
    Bin.ReadBuffer(Result[1], N);
end;

function Hex(Count: LongWord): string;
var
  I: LongWord;
begin
  Result := '';
  for I := 1 to Count do
    Result := Result + IntToHex(ReadByte, 2);
end;

procedure ReadProperty(const ObjectPath, Name: string); forward;

{ A collection at the top of a property lists its items' properties on lines
  of their own; anywhere else it is listed in its value. }
function ReadValue(T: Byte; const ObjectPath, PropertyPath: string; Top: Boolean): string;
var
  Item: Integer;
  Name: string;
begin
  Result := IntToStr(T) + ':';
  case T of
    0, 8, 9, 13: ;
    2: Result := Result + Hex(1);
    3: Result := Result + Hex(2);
    4, 15: Result := Result + Hex(4);
    5: Result := Result + Hex(10);
    16, 17, 19, 22: Result := Result + Hex(8);
    6, 7: Result := Result + Hex(ReadByte);
    10, 12, 20: Result := Result + Hex(ReadDWord);
    18, 21: Result := Result + Hex(2 * ReadDWord);
    11:
      repeat
        Name := ReadShort;
        Result := Result + Name + ',';
      until Name = '';
    1:
      begin
        T := ReadByte;
        while T <> 0 do
        begin
          Result := Result + ReadValue(T, ObjectPath, '', False) + ' ';
          T := ReadByte;
        end;
      end;
    14:
      begin
        Item := 0;
        T := ReadByte;
        while T <> 0 do
        begin
          if T in [2, 3, 4] then
          begin
            Result := Result + 'order ' + ReadValue(T, ObjectPath, '', False);
            T := ReadByte;
          end;
          if T <> 1 then
            raise EReadError.Create('Collection item expected');
          Name := ReadShort;
          while Name <> '' do
          begin
            if Top then
              ReadProperty(ObjectPath, PropertyPath + '[' + IntToStr(Item) + '].' + Name)
            else
              Result := Result + Name + '=' + ReadValue(ReadByte, ObjectPath, '', False) + ';';
            Name := ReadShort;
          end;
          Inc(Item);
          T := ReadByte;
        end;
        Result := Result + IntToStr(Item) + ' items';
      end;
  else
    raise EReadError.CreateFmt('Unknown value type %d', [T]);
  end;
end;

procedure ReadProperty(const ObjectPath, Name: string);
var
  Value: string;
begin
  Value := ReadValue(ReadByte, ObjectPath, Name, True);
  WriteLn('P'#9, ObjectPath, #9, Name, #9, Value);
end;

procedure ReadObject(const Owner: string);
var
  Prefix, Flags: Byte;
  ClassName, ObjectName, Path, Name, ChildPos: string;
begin
  Flags := 0;
  ChildPos := '';
  Prefix := ReadByte;
  if (Prefix and $F0) = $F0 then
  begin
    Flags := Prefix and $0F;
    if (Flags and 2) <> 0 then
      ChildPos := ReadValue(ReadByte, '', '', False);
  end
  else
    Bin.Seek(-1, soCurrent);
  ClassName := ReadShort;
  ObjectName := ReadShort;
  Path := Owner + '/' + ObjectName;
  WriteLn('O'#9, Path, #9, ClassName, #9, Flags, ' ', ChildPos);
  Name := ReadShort;
  while Name <> '' do
  begin
    ReadProperty(Path, Name);
    Name := ReadShort;
  end;
  while ReadByte <> 0 do
  begin
    Bin.Seek(-1, soCurrent);
    ReadObject(Path);
  end;
end;

{ Lists one form; 3 when it cannot be read. }
function ListForm(const FileName: string): Integer;
var
  Text: TMemoryStream;
begin
  Result := 0;
  Text := TMemoryStream.Create;
  Bin := TMemoryStream.Create;
  try
    try
      Text.LoadFromFile(FileName);
      ObjectTextToBinary(Text, Bin);
      Bin.Position := 4; // past the signature
      ReadObject('');
    except
      on E: Exception do
      begin
        WriteLn(E.ClassName, ': ', E.Message);
        Result := 3;
      end;
    end;
  finally
    Text.Free;
    Bin.Free;
  end;
end;

var
  FileName: string;
  Code: Integer;
  List: TextFile;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(StdErr, 'Usage: FormList <form.dfm> | FormList @<file of names>');
    Halt(2);
  end;
  if Copy(ParamStr(1), 1, 1) <> '@' then
    Halt(ListForm(ParamStr(1)));
  { Many forms in one run: after each, a line ".", a tab and its exit code. }
  AssignFile(List, Copy(ParamStr(1), 2, MaxInt));
  Reset(List);
  while not EOF(List) do
  begin
    ReadLn(List, FileName);
    if FileName <> '' then
    begin
      Code := ListForm(FileName);
      WriteLn('.'#9, Code);
    end;
  end;
  CloseFile(List);
end.
