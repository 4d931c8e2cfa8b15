-- The factory tool's prompt tables: one per model it programs, named after the
-- model's type name (the VTR310 reads the VTR410's). Each row is one operator
-- prompt of the module's firmware: ID the module memory address in
-- hexadecimal, one text column per language. The rows belong to each model's
-- firmware release and are added with it; until then the tables are empty and
-- the tool writes no prompts.
CREATE TABLE KVNX310 (ID TEXT, English TEXT);
CREATE TABLE PAD310 (ID TEXT, English TEXT);
CREATE TABLE ZPAD310 (ID TEXT, English TEXT);
CREATE TABLE QA310 (ID TEXT, English TEXT);
CREATE TABLE QA311 (ID TEXT, English TEXT);
CREATE TABLE QA410 (ID TEXT, English TEXT);
CREATE TABLE QA411 (ID TEXT, English TEXT);
CREATE TABLE NUM310 (ID TEXT, English TEXT);
CREATE TABLE NUM311 (ID TEXT, English TEXT);
CREATE TABLE DIO310 (ID TEXT, English TEXT);
CREATE TABLE DIO410 (ID TEXT, English TEXT);
CREATE TABLE VTR410 (ID TEXT, English TEXT);
