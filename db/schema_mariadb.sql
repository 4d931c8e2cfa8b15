-- The system database on a MariaDB server: the same tables, columns and lookup indexes
-- as schema.sql (SQLite), for a workshop whose PCs share one database.
--
-- Conventions:
--   * InnoDB tables in utf8mb4. The columns SQLite compares COLLATE NOCASE take
--     utf8mb4_general_nopad_ci: ASCII case does not count, trailing blanks do (a PAD SPACE
--     collation would find 'WO-1 ' for 'WO-1'), and ASCII digits and letters sort as on
--     SQLite. Outside ASCII it still differs: accents and non-ASCII case fold ('Jose' =
--     'José') and non-ASCII letters sort by the alphabet, not after 'z'. The columns
--     SQLite compares as BINARY (dates and times, the spool ids) take utf8mb4_nopad_bin,
--     which is also the database's default, so a table the programs create later compares
--     as on SQLite too. db/create_mariadb_database.sh --convert moves a database made with
--     the earlier utf8mb4_general_ci to these.
--   * numbers that take part in arithmetic are DOUBLE (a bare NUMERIC would be a
--     DECIMAL(10,0) that rounds 12.5 to 13); the ODBC wrapper reads them back as SQLite
--     gives them ("100", "12.5");
--   * text is VARCHAR where a column is a key or looked up by an index, TEXT elsewhere;
--   * counters (TransactionNo, PrintID, ContactNo, MessageNo) are given, when a row
--     comes without one, the highest number + 1 by a BEFORE INSERT trigger, as SQLite's
--     INTEGER PRIMARY KEY does. AUTO_INCREMENT would leave gaps after a rollback or a
--     delete, and the database service predicts the number a dispense will get.
--   * every table has an invisible `rowid` column, numbered by the server, that names a
--     row as SQLite's own rowid does: the record forms find the row they edit by it.
--     `SELECT *` and an INSERT without a column list do not see it.
-- Every connection runs with sql_mode MSSQL, NO_BACKSLASH_ESCAPES and STRICT_TRANS_TABLES
-- (set by the ODBC wrapper), so [bracketed] and "quoted" names work as on SQLite.
-- Load it with that sql_mode too, e.g. through the wrapper or:
--   mariadb --init-command="SET sql_mode='MSSQL,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'"

-- One row per tank and the fluid in it.
CREATE TABLE IF NOT EXISTS Fluid (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    TankNo          VARCHAR(50),
    FluidName       VARCHAR(255),
    ArtikelNumber   VARCHAR(100),
    Stock           DOUBLE,
    Min             DOUBLE,
    Reorder         DOUBLE,
    Max             DOUBLE,
    TankType        VARCHAR(20),   -- three characters: waste, discrete input, analog sensor
    NumericUpdate   INTEGER,       -- yes/no: dispenses update Stock
    VTRAddress      VARCHAR(20),   -- tank monitor module's bus address, hexadecimal
    VTRPort         VARCHAR(20),   -- its input port, 1 to 4
    SolenoidDelay   DOUBLE,        -- seconds, 0 to 255
    MessageFlag     VARCHAR(50),
    SupplierID      VARCHAR(100),
    TankUnit        VARCHAR(50),
    TankScale       DOUBLE,
    DispenseUnit    VARCHAR(50),
    INDEX FluidTankNo (TankNo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- One row per finished dispense.
CREATE TABLE IF NOT EXISTS FluidTransactions (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    TransactionNo       BIGINT NOT NULL PRIMARY KEY,
    [Date]              VARCHAR(30) COLLATE utf8mb4_nopad_bin,
    UserID              VARCHAR(100),
    UserName            VARCHAR(255),
    JobNo               VARCHAR(100),
    LineNo              VARCHAR(50),
    ReelNo              VARCHAR(50),
    SphereNo            VARCHAR(50),
    FluidNo             VARCHAR(50),
    FluidName           VARCHAR(255),
    FluidArtikelNumber  VARCHAR(100),
    [Req Volume]        DOUBLE,
    [Disp Volume]       DOUBLE,
    StopCode            VARCHAR(50),
    Preselect           VARCHAR(50),
    Afterrun            VARCHAR(50),
    Extra               TEXT,
    INDEX FluidTransactionsDate ([Date]),
    INDEX FluidTransactionsJobNo (JobNo),
    INDEX FluidTransactionsFluidArtikelNumber (FluidArtikelNumber),
    -- The running total of a work order's part, read after every stored dispense.
    INDEX FluidTransactionsJobNoFluidArtikelNumber (JobNo, FluidArtikelNumber)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;
CREATE TRIGGER IF NOT EXISTS FluidTransactionsNumber BEFORE INSERT ON FluidTransactions
    FOR EACH ROW SET NEW.TransactionNo = IFNULL(NEW.TransactionNo,
        (SELECT IFNULL(MAX(TransactionNo), 0) + 1 FROM FluidTransactions));

-- Work-order lines; a work order is the set of rows with one JobNo.
CREATE TABLE IF NOT EXISTS JobNumber (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    JobNo     VARCHAR(100),
    LineNo    VARCHAR(50),
    PartNo    VARCHAR(100),
    AllocVol  DOUBLE,
    DispVol   DOUBLE,
    Status    INTEGER,             -- 0 open, -1 closed, NULL not applicable
    INDEX JobNumberJobNo (JobNo)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Operators.
CREATE TABLE IF NOT EXISTS User (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    Name              VARCHAR(255),
    Pin               VARCHAR(50),
    EmployeNumber     VARCHAR(100),
    Rights            VARCHAR(50),
    EmployeNumberUlx  VARCHAR(100),
    INDEX UserPin (Pin),
    -- The operator's name and dealer number, read for every stored dispense.
    INDEX UserEmployeNumber (EmployeNumber)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Which receipts to print for which reel and sphere.
CREATE TABLE IF NOT EXISTS ReceiptTable (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    PrintID    BIGINT NOT NULL PRIMARY KEY,
    Reel       VARCHAR(50),
    SphereNo   VARCHAR(50),
    Receipt    VARCHAR(255),  -- template file; empty: the built-in receipt
    QAAddress  VARCHAR(255),  -- printer module address (hex), printer name or port
    WinPrint   INTEGER        -- yes/no: print through the printing system
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;
CREATE TRIGGER IF NOT EXISTS ReceiptTableNumber BEFORE INSERT ON ReceiptTable
    FOR EACH ROW SET NEW.PrintID = IFNULL(NEW.PrintID,
        (SELECT IFNULL(MAX(PrintID), 0) + 1 FROM ReceiptTable));

-- Stock corrections recorded by the tank control and the manager.
CREATE TABLE IF NOT EXISTS TankFillingHistory (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    TankNo            VARCHAR(50),
    [Date]            VARCHAR(30) COLLATE utf8mb4_nopad_bin,
    VolumeAdded       DOUBLE,
    VolumeRemoved     DOUBLE,
    StockAfterUpdate  DOUBLE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Alert recipients per tank.
CREATE TABLE IF NOT EXISTS FluidContacts (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    ContactNo              BIGINT NOT NULL PRIMARY KEY,
    TankNo                 VARCHAR(50),
    AlertType              VARCHAR(50),
    TimeSchedule           VARCHAR(255),
    Reminder               INTEGER,            -- 1: the recipient wants reminders
    RecipientName          VARCHAR(255),
    RecipientOrganization  VARCHAR(255),
    NotificationMethod     VARCHAR(50),
    NotificationAddress    VARCHAR(255),
    Message                TEXT,
    Greeting               TEXT,
    Info                   TEXT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;
CREATE TRIGGER IF NOT EXISTS FluidContactsNumber BEFORE INSERT ON FluidContacts
    FOR EACH ROW SET NEW.ContactNo = IFNULL(NEW.ContactNo,
        (SELECT IFNULL(MAX(ContactNo), 0) + 1 FROM FluidContacts));

-- Messages sent or tried; the oldest numbers are trimmed first.
CREATE TABLE IF NOT EXISTS MessageHistory (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    MessageNo           BIGINT NOT NULL PRIMARY KEY,
    TankNo              VARCHAR(50),
    NotificationMethod  VARCHAR(50),
    Address             VARCHAR(255),
    SentTime            VARCHAR(30) COLLATE utf8mb4_nopad_bin,
    MessageCause        VARCHAR(255),
    Status              VARCHAR(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;
CREATE TRIGGER IF NOT EXISTS MessageHistoryNumber BEFORE INSERT ON MessageHistory
    FOR EACH ROW SET NEW.MessageNo = IFNULL(NEW.MessageNo,
        (SELECT IFNULL(MAX(MessageNo), 0) + 1 FROM MessageHistory));

-- Pick lists of the recipient form.
CREATE TABLE IF NOT EXISTS AlertTypes (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    AlertType  VARCHAR(50)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;
CREATE TABLE IF NOT EXISTS NotificationMethods (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    NotificationMethod  VARCHAR(50)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

CREATE TABLE IF NOT EXISTS Suppliers (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    SupplierID       VARCHAR(100),
    SupplierName     VARCHAR(255),
    SupplierAddress  VARCHAR(255),
    SupplierZip      VARCHAR(50),
    SupplierTown     VARCHAR(255),
    SupplierContact  VARCHAR(255),
    SupplierPhone    VARCHAR(100),
    SupplierMail     VARCHAR(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Preset dispenses; one preset is every row with one code.
CREATE TABLE IF NOT EXISTS PresetsPerCode (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    PresetCode  VARCHAR(100),
    ReelNo      VARCHAR(50),
    TankNo      VARCHAR(50),
    Volume      DOUBLE,
    [Function]  DOUBLE,
    Info        TEXT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Transactions copied from printer modules by the docking service.
CREATE TABLE IF NOT EXISTS Harbex (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    TransactionNo             BIGINT,        -- the row in FluidTransactions
    [Original TransactionNo]  BIGINT,        -- the module's own number
    Address                   VARCHAR(20)    -- the module's bus address, "%4.4X"
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- The marks of the transaction records the database service stored, so that a
-- record is never stored twice, neither by a replay of its spool file nor by a
-- later run that meets the module's resend (the service also creates the table
-- at its start, and adds the columns a table of an earlier layout lacks). InnoDB:
-- a mark rolls back with its record.
CREATE TABLE IF NOT EXISTS SpooledTransactions (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    SpoolId  VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY,  -- the entry's id
    Stored   VARCHAR(30) COLLATE utf8mb4_nopad_bin,  -- when the record arrived
    ForwardTransNo  VARCHAR(20) COLLATE utf8mb4_nopad_bin,  -- the number it is forwarded with
    RecordHex  VARCHAR(255) COLLATE utf8mb4_nopad_bin,  -- the record's bytes
    CallbackMs BIGINT,  -- when the callback that stored it began (ms since the epoch)
    HostName   VARCHAR(255) COLLATE utf8mb4_nopad_bin,  -- the PC whose service stored it
    RunId      VARCHAR(64) COLLATE utf8mb4_nopad_bin,  -- the run of the service that stored it
    MayBeLate  INTEGER,  -- 1: its answer may have reached the module after the module's wait
    ForwardState VARCHAR(10) COLLATE utf8mb4_nopad_bin  -- its forward to the dealer drivers and script server:
                                                        -- owed, begun, again, done; NULL: none owed
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

-- Layout version of this database (first row).
CREATE TABLE IF NOT EXISTS Version (
    rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE,
    Version      VARCHAR(50),
    VersionDate  VARCHAR(30) COLLATE utf8mb4_nopad_bin
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_nopad_ci;

INSERT INTO AlertTypes (AlertType)
    SELECT v FROM (SELECT 'CONT' AS v UNION ALL SELECT 'EMPTIED' UNION ALL SELECT 'FILLED'
                   UNION ALL SELECT 'REORDER' UNION ALL SELECT 'STOP') AS t
    WHERE NOT EXISTS (SELECT 1 FROM AlertTypes);
INSERT INTO NotificationMethods (NotificationMethod)
    SELECT v FROM (SELECT 'DISABLED' AS v UNION ALL SELECT 'EMAIL' UNION ALL SELECT 'WEB') AS t
    WHERE NOT EXISTS (SELECT 1 FROM NotificationMethods);
INSERT INTO Version (Version, VersionDate)
    SELECT '1.0', '2024-06-01 00:00:00' FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM Version);
