-- The demo installation: the rows that go with the bus simulator's demo scenario
-- (sim/scenarios/demo.ini). Load it after schema.sql into an empty database.
--
--   operator   PIN 1234, employee number 1, every right (A to H)
--   work order WO-1, line 1 on part DEMO-OIL-1 (tank 1), line 2 on DEMO-ATF-2 (tank 2)
--   tank 1     fresh oil, no level source, the stock follows every dispense
--              (reel 1 on point 1 of the reel host at 1000)
--   tank 2     fresh oil on the discrete input of port 2 of the tank monitor module at
--              8000, the stock follows every dispense (reel 2 on point 2)
--   sphere     1 on every module
--   receipts   reel 1, sphere 1: the built-in receipt on the printer module at 2000

INSERT INTO Suppliers (SupplierID, SupplierName, SupplierAddress, SupplierZip, SupplierTown,
                       SupplierContact, SupplierPhone, SupplierMail)
VALUES ('DEMO', 'Demo Lubricants', 'Harbour Road 1', '1000', 'Demo Town',
        'Sales desk', '+00 0000 0000', 'sales@example.com');

INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankType,
                   NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, SupplierID,
                   TankUnit, TankScale, DispenseUnit)
VALUES ('1', 'Engine oil 5W-30', 'DEMO-OIL-1', 800, 50, 200, 1000, '000',
        -1, '', '', 5, '', 'DEMO', 'l', 1, 'l');

INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankType,
                   NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, SupplierID,
                   TankUnit, TankScale, DispenseUnit)
VALUES ('2', 'Gear oil ATF', 'DEMO-ATF-2', 400, 50, 150, 500, '010',
        -1, '8000', '2', 5, '', 'DEMO', 'l', 1, 'l');

INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx)
VALUES ('Demo Operator', '1234', '1', 'ABCDEFGH', '');

INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status)
VALUES ('WO-1', '1', 'DEMO-OIL-1', 100, 0, 0);
INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status)
VALUES ('WO-1', '2', 'DEMO-ATF-2', 50, 0, 0);

INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint)
VALUES (1, '1', '1', '', '2000', 0);

INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume, Function, Info)
VALUES ('OIL5', '1', '1', 5, 1, 'Five litres of engine oil');
