-- The table NotifexProbe.so writes, one row per tank and site (the table name
-- is [TankProbe] Table of Notifex.ini; "TankProbe" here). Every column takes
-- the text the service sends (at most 99 characters each).
CREATE TABLE IF NOT EXISTS TankProbe (
    SiteName      VARCHAR(100) NOT NULL,
    RowNo         VARCHAR(100) NOT NULL,
    TimeStamp     VARCHAR(100),
    SupplierID    VARCHAR(100),
    FluidName     VARCHAR(100),
    PartNumber    VARCHAR(100),
    TankUnit      VARCHAR(100),
    Stock         VARCHAR(100),
    MaxLevel      VARCHAR(100),
    MinLevel      VARCHAR(100),
    ReorderLevel  VARCHAR(100),
    OilKind       VARCHAR(100),
    PRIMARY KEY (SiteName, RowNo)
) CHARACTER SET utf8mb4;
