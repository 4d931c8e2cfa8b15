-- The system database: every table and column the engine's database service, the
-- controls, the messaging and docking services, the tools and the manager share.
--
-- Conventions (SQLite, reached through the SQLite ODBC driver):
--   * text columns compare without regard to case (COLLATE NOCASE), as the original
--     database did; numbers that take part in arithmetic are NUMERIC, so whole values
--     read back as "100" and fractions as "12.5";
--   * yes/no columns are INTEGER holding 0 (no) or -1 (yes);
--   * dates and times are TEXT 'YYYY-MM-DD HH:MM:SS', so that text comparison is time order;
--   * counters are INTEGER PRIMARY KEY without AUTOINCREMENT: a new row gets the highest
--     number + 1, and writers that insert max + 1 themselves keep working;
--   * keys are keys by convention only: no statement relies on a constraint, so the
--     lookup indexes below are not unique.
-- Many programs write at once: the file runs in WAL mode, and each connection waits a
-- short while for a lock (the data source's Timeout).

PRAGMA journal_mode = WAL;

-- One row per tank and the fluid in it.
CREATE TABLE IF NOT EXISTS Fluid (
    TankNo          TEXT COLLATE NOCASE,
    FluidName       TEXT COLLATE NOCASE,
    ArtikelNumber   TEXT COLLATE NOCASE,
    Stock           NUMERIC,
    Min             NUMERIC,
    Reorder         NUMERIC,
    Max             NUMERIC,
    TankType        TEXT COLLATE NOCASE,  -- three characters: waste, discrete input, analog sensor
    NumericUpdate   INTEGER,              -- yes/no: dispenses update Stock
    VTRAddress      TEXT COLLATE NOCASE,  -- tank monitor module's bus address, hexadecimal
    VTRPort         TEXT COLLATE NOCASE,  -- its input port, 1 to 4
    SolenoidDelay   NUMERIC,              -- seconds, 0 to 255
    MessageFlag     TEXT COLLATE NOCASE,
    SupplierID      TEXT COLLATE NOCASE,
    TankUnit        TEXT COLLATE NOCASE,
    TankScale       NUMERIC,
    DispenseUnit    TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS FluidTankNo ON Fluid (TankNo);

-- One row per finished dispense.
CREATE TABLE IF NOT EXISTS FluidTransactions (
    TransactionNo       INTEGER PRIMARY KEY,
    Date                TEXT,
    UserID              TEXT COLLATE NOCASE,
    UserName            TEXT COLLATE NOCASE,
    JobNo               TEXT COLLATE NOCASE,
    LineNo              TEXT COLLATE NOCASE,
    ReelNo              TEXT COLLATE NOCASE,
    SphereNo            TEXT COLLATE NOCASE,
    FluidNo             TEXT COLLATE NOCASE,
    FluidName           TEXT COLLATE NOCASE,
    FluidArtikelNumber  TEXT COLLATE NOCASE,
    "Req Volume"        NUMERIC,
    "Disp Volume"       NUMERIC,
    StopCode            TEXT COLLATE NOCASE,
    Preselect           TEXT COLLATE NOCASE,
    Afterrun            TEXT COLLATE NOCASE,
    Extra               TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS FluidTransactionsDate ON FluidTransactions (Date);
CREATE INDEX IF NOT EXISTS FluidTransactionsJobNo ON FluidTransactions (JobNo);
CREATE INDEX IF NOT EXISTS FluidTransactionsFluidArtikelNumber
    ON FluidTransactions (FluidArtikelNumber);
-- The running total of a work order's part, read after every stored dispense:
-- without it the part's index is taken and a part's whole history is read.
CREATE INDEX IF NOT EXISTS FluidTransactionsJobNoFluidArtikelNumber
    ON FluidTransactions (JobNo, FluidArtikelNumber);

-- Work-order lines; a work order is the set of rows with one JobNo.
CREATE TABLE IF NOT EXISTS JobNumber (
    JobNo     TEXT COLLATE NOCASE,
    LineNo    TEXT COLLATE NOCASE,
    PartNo    TEXT COLLATE NOCASE,
    AllocVol  NUMERIC,
    DispVol   NUMERIC,
    Status    INTEGER             -- 0 open, -1 closed, NULL not applicable
);
CREATE INDEX IF NOT EXISTS JobNumberJobNo ON JobNumber (JobNo);

-- Operators.
CREATE TABLE IF NOT EXISTS User (
    Name              TEXT COLLATE NOCASE,
    Pin               TEXT COLLATE NOCASE,
    EmployeNumber     TEXT COLLATE NOCASE,
    Rights            TEXT COLLATE NOCASE,
    EmployeNumberUlx  TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS UserPin ON User (Pin);
-- The operator's name and dealer number, read for every stored dispense.
CREATE INDEX IF NOT EXISTS UserEmployeNumber ON User (EmployeNumber);

-- Which receipts to print for which reel and sphere.
CREATE TABLE IF NOT EXISTS ReceiptTable (
    PrintID    INTEGER PRIMARY KEY,
    Reel       TEXT COLLATE NOCASE,
    SphereNo   TEXT COLLATE NOCASE,
    Receipt    TEXT COLLATE NOCASE,  -- template file; empty: the built-in receipt
    QAAddress  TEXT COLLATE NOCASE,  -- printer module address (hex), printer name or port
    WinPrint   INTEGER               -- yes/no: print through the printing system
);

-- Stock corrections recorded by the tank control and the manager.
CREATE TABLE IF NOT EXISTS TankFillingHistory (
    TankNo            TEXT COLLATE NOCASE,
    Date              TEXT,
    VolumeAdded       NUMERIC,
    VolumeRemoved     NUMERIC,
    StockAfterUpdate  NUMERIC
);

-- Alert recipients per tank.
CREATE TABLE IF NOT EXISTS FluidContacts (
    ContactNo              INTEGER PRIMARY KEY,
    TankNo                 TEXT COLLATE NOCASE,
    AlertType              TEXT COLLATE NOCASE,
    TimeSchedule           TEXT COLLATE NOCASE,
    Reminder               INTEGER,            -- 1: the recipient wants reminders
    RecipientName          TEXT COLLATE NOCASE,
    RecipientOrganization  TEXT COLLATE NOCASE,
    NotificationMethod     TEXT COLLATE NOCASE,
    NotificationAddress    TEXT COLLATE NOCASE,
    Message                TEXT COLLATE NOCASE,
    Greeting               TEXT COLLATE NOCASE,
    Info                   TEXT COLLATE NOCASE
);

-- Messages sent or tried; the oldest numbers are trimmed first.
CREATE TABLE IF NOT EXISTS MessageHistory (
    MessageNo           INTEGER PRIMARY KEY,
    TankNo              TEXT COLLATE NOCASE,
    NotificationMethod  TEXT COLLATE NOCASE,
    Address             TEXT COLLATE NOCASE,
    SentTime            TEXT,
    MessageCause        TEXT COLLATE NOCASE,
    Status              TEXT COLLATE NOCASE
);

-- Pick lists of the recipient form.
CREATE TABLE IF NOT EXISTS AlertTypes (
    AlertType  TEXT COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS NotificationMethods (
    NotificationMethod  TEXT COLLATE NOCASE
);

CREATE TABLE IF NOT EXISTS Suppliers (
    SupplierID       TEXT COLLATE NOCASE,
    SupplierName     TEXT COLLATE NOCASE,
    SupplierAddress  TEXT COLLATE NOCASE,
    SupplierZip      TEXT COLLATE NOCASE,
    SupplierTown     TEXT COLLATE NOCASE,
    SupplierContact  TEXT COLLATE NOCASE,
    SupplierPhone    TEXT COLLATE NOCASE,
    SupplierMail     TEXT COLLATE NOCASE
);

-- Preset dispenses; one preset is every row with one code.
CREATE TABLE IF NOT EXISTS PresetsPerCode (
    PresetCode  TEXT COLLATE NOCASE,
    ReelNo      TEXT COLLATE NOCASE,
    TankNo      TEXT COLLATE NOCASE,
    Volume      NUMERIC,
    Function    NUMERIC,
    Info        TEXT COLLATE NOCASE
);

-- Transactions copied from printer modules by the docking service.
CREATE TABLE IF NOT EXISTS Harbex (
    TransactionNo             INTEGER,  -- the row in FluidTransactions
    "Original TransactionNo"  INTEGER,  -- the module's own number
    Address                   TEXT COLLATE NOCASE  -- the module's bus address, "%4.4X"
);

-- The marks of the transaction records the database service stored, so that a
-- record is never stored twice, neither by a replay of its spool file nor by a
-- later run that meets the module's resend (the service also creates the table
-- at its start, and adds the columns a table of an earlier layout lacks).
CREATE TABLE IF NOT EXISTS SpooledTransactions (
    SpoolId  TEXT PRIMARY KEY,  -- the spool entry's unique id
    Stored   TEXT,              -- when the record arrived
    ForwardTransNo  TEXT,       -- the number it is forwarded with
    RecordHex  TEXT,            -- the record's bytes
    CallbackMs INTEGER,         -- when the callback that stored it began (ms since the epoch)
    HostName   TEXT,            -- the PC whose service stored it
    RunId      TEXT,            -- the run of the service that stored it
    MayBeLate  INTEGER,         -- 1: its answer may have reached the module after the module's wait
    ForwardState TEXT           -- its forward to the dealer drivers and script server: owed, begun, again,
                                -- done; NULL: none owed
);

-- Layout version of this database (first row).
CREATE TABLE IF NOT EXISTS Version (
    Version      TEXT COLLATE NOCASE,
    VersionDate  TEXT
);

INSERT INTO AlertTypes (AlertType)
    SELECT v FROM (SELECT 'CONT' AS v UNION ALL SELECT 'EMPTIED' UNION ALL SELECT 'FILLED'
                   UNION ALL SELECT 'REORDER' UNION ALL SELECT 'STOP')
    WHERE NOT EXISTS (SELECT 1 FROM AlertTypes);
INSERT INTO NotificationMethods (NotificationMethod)
    SELECT v FROM (SELECT 'DISABLED' AS v UNION ALL SELECT 'EMAIL' UNION ALL SELECT 'WEB')
    WHERE NOT EXISTS (SELECT 1 FROM NotificationMethods);
INSERT INTO Version (Version, VersionDate)
    SELECT '1.0', '2024-06-01 00:00:00' WHERE NOT EXISTS (SELECT 1 FROM Version);
