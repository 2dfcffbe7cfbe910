/*
 * Builds, once per process, a read-only catalog of log text pieces encoded in Windows-1251. It
 * holds exception templates with their messages and raise-site frames, call-stack pieces and info
 * messages for each thread kind, groups of Net exception names, messages and frames, and plain
 * value lists such as users, items, stores and paths. Every literal is written in UTF-8 and passed
 * through ZNToCp1251, which throws std::logic_error on any character outside its small subset.
 * Frame and NetFrame turn compact strings into frame records. BuildCatalog runs the three Add
 * steps, and ZNLogCatalog keeps the result in a function-local static.
 */
#include "ZNLogCatalog.h"

#include <initializer_list>
#include <stdexcept>

namespace {

// Maps one code point to its single Windows-1251 byte, or throws. Printable ASCII from 0x20 to
// 0x7E keeps its value. The 64 Cyrillic letters from U+0410 to U+044F map in order onto 0xC0 to
// 0xFF, so U+0416 gives 0xC0 + 6 = 0xC6 and U+044F gives 0xFF. The switch adds a handful of single
// characters outside that run.
unsigned char Cp1251Byte(char32_t ACode)
{
    if (ACode >= 0x20 && ACode < 0x7F)
        return static_cast<unsigned char>(ACode);
    if (ACode >= 0x0410 && ACode <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (ACode - 0x0410));
    switch (ACode) {
    case 0x0401: return 0xA8; // Ё
    case 0x0451: return 0xB8; // ё
    case 0x00A0: return 0xA0; // no-break space
    case 0x00AB: return 0xAB; // «
    case 0x00BB: return 0xBB; // »
    case 0x2013: return 0x96; // en dash
    case 0x2014: return 0x97; // em dash
    case 0x2116: return 0xB9; // №
    default: break;
    }
    // Everything else throws, including control characters such as tab or newline and 0x7F. Any
    // new catalog literal must therefore stay within printable ASCII, the U+0410 to U+044F letters
    // and the switch's cases, or building the catalog fails.
    throw std::logic_error("character outside the generator's Windows-1251 subset");
}

// Converts each literal in the order written, so indexes in the result match the source list. A
// single character outside the subset makes the whole call throw.
std::vector<std::string> Convert(std::initializer_list<const char *> ATexts)
{
    std::vector<std::string> result;
    result.reserve(ATexts.size());
    for (const char *text : ATexts)
        result.push_back(ZNToCp1251(text));
    return result;
}

// "Unit.Class.Method:418"; without ":line" the frame prints no line number.
TZNFrameTemplate Frame(std::string_view AText)
{
    TZNFrameTemplate frame;
    // Example: "Orders.TOrderForm.SaveClick:418" splits at the colon into the Name
    // "Orders.TOrderForm.SaveClick" and the digits 418. Each digit is added as Line * 10 + digit,
    // giving 4, 41 and then 418 from zero. With no colon, find gives npos and substr keeps the
    // whole text as Name, while Line keeps its default.
    const std::size_t colon = AText.find(':');
    frame.Name = ZNToCp1251(AText.substr(0, colon));
    if (colon != std::string_view::npos)
        for (char digit : AText.substr(colon + 1))
            frame.Line = frame.Line * 10 + static_cast<unsigned>(digit - '0');
    // Our own classes name the component that logged the record.
    const std::size_t first = frame.Name.find('.');
    const std::size_t last = frame.Name.rfind('.');
    // A component needs two different dots and a class part starting with T. In
    // "Orders.TOrderForm.SaveClick" the dots sit at 6 and 17 and Name[7] is 'T', which gives the
    // className "TOrderForm". "System.@FreeMem" has only one dot, so first equals last and no
    // component is set; a name with no dot at all gets none either, because both finds return
    // npos. Library classes qualify too, so "Classes.TList.Get" yields "TList#ctObject".
    if (first != last && frame.Name[first + 1] == 'T') {
        const std::string className = frame.Name.substr(first + 1, last - first - 1);
        auto endsWith = [&](std::string_view ASuffix) {
            // Requires className to be longer than the suffix and to end with it; for example,
            // "TStockDM" ends with "DM" and gets ctDataModule.
            return className.size() > ASuffix.size()
                && std::string_view(className).substr(className.size() - ASuffix.size()) == ASuffix;
        };
        // The first matching suffix in this chain wins, and any other class stays ctObject.
        // TCounterpartyFrame gives ctFrame, TOrderHandler gives ctService, and both TRefreshTask
        // and TServiceThread give ctThread.
        const char *kind = "ctObject";
        if (endsWith("Form"))
            kind = "ctForm";
        else if (endsWith("Frame"))
            kind = "ctFrame";
        else if (endsWith("DM"))
            kind = "ctDataModule";
        else if (endsWith("Service") || endsWith("Handler"))
            kind = "ctService";
        else if (endsWith("Thread") || endsWith("Task"))
            kind = "ctThread";
        // Component joins the class and the kind with '#', as in "TOrderForm#ctForm". Frames that
        // fail the test above leave Component at its default.
        frame.Component = className + "#" + kind;
    }
    return frame;
}

// Parses one frame per string and keeps the given order.
TZNFrameList Frames(std::initializer_list<const char *> ATexts)
{
    TZNFrameList result;
    for (const char *text : ATexts)
        result.push_back(Frame(text));
    return result;
}

// "Call|File|line", or just "Call" for framework code.
TZNNetFrame NetFrame(std::string_view AText)
{
    TZNNetFrame frame;
    // Without a bar, as in "System.IO.File.ReadAllText(String path)", find gives npos, Call takes
    // the whole text and only Routine is derived. With "Name(args)|path|88", Call is "Name(args)",
    // File is the path between the two bars and Line is 88.
    const std::size_t bar = AText.find('|');
    frame.Call = ZNToCp1251(AText.substr(0, bar));
    // Routine is Call up to its first '(', so the example above gives
    // "System.IO.File.ReadAllText". A Call with no '(' is kept whole, because substr with npos
    // runs to the end.
    frame.Routine = frame.Call.substr(0, frame.Call.find('('));
    if (bar != std::string_view::npos) {
        const std::size_t bar2 = AText.find('|', bar + 1);
        frame.File = ZNToCp1251(AText.substr(bar + 1, bar2 - bar - 1));
        for (char digit : AText.substr(bar2 + 1))
            frame.Line = frame.Line * 10 + static_cast<unsigned>(digit - '0');
    }
    return frame;
}

std::vector<TZNNetFrame> NetFrames(std::initializer_list<const char *> ATexts)
{
    std::vector<TZNNetFrame> result;
    for (const char *text : ATexts)
        result.push_back(NetFrame(text));
    return result;
}

// Gives each thread kind its own bit, taken from the enumerator's value, so that sets of kinds can
// be combined with |.
constexpr unsigned KindBit(TZNThreadKind AKind) { return 1u << static_cast<unsigned>(AKind); }
constexpr unsigned Ui = KindBit(TZNThreadKind::Ui);
constexpr unsigned Worker = KindBit(TZNThreadKind::Worker);
constexpr unsigned Server = KindBit(TZNThreadKind::Server);
constexpr unsigned Service = KindBit(TZNThreadKind::Service);
constexpr unsigned Replication = KindBit(TZNThreadKind::Replication);
// The union of all five kind bits, used below for exceptions that every thread kind may carry.
constexpr unsigned AllKinds = Ui | Worker | Server | Service | Replication;

// Turns a thread kind into the subscript of the per-kind tables Domains, Bases and InfoMessages.
std::size_t Index(TZNThreadKind AKind) { return static_cast<std::size_t>(AKind); }

// Appends one exception template per add call, in call order. The name, the messages and the
// raise-site frames are converted to Windows-1251, while Weight and the Kinds mask are stored as
// given. The seventeen calls below have weights that add up to 80.
void AddExceptions(TZNLogCatalog &ACatalog)
{
    auto add = [&](const char *AName, unsigned AWeight, unsigned AKinds,
                   std::initializer_list<const char *> AMessages,
                   std::initializer_list<const char *> ARaiseSite) {
        TZNExceptionTemplate exception;
        exception.Name = ZNToCp1251(AName);
        exception.Weight = AWeight;
        exception.Kinds = AKinds;
        exception.Messages = Convert(AMessages);
        exception.RaiseSite = Frames(ARaiseSite);
        ACatalog.Exceptions.push_back(std::move(exception));
    };
    add("EAccessViolation", 10, AllKinds,
        {"Нарушение доступа по адресу %h в модуле '%m'. Чтение по адресу %H",
         "Нарушение доступа по адресу %h в модуле '%m'. Запись по адресу %H",
         "Нарушение доступа по адресу %h"},
        {"System.TObject.Free:11862", "Classes.TList.Get:3021"});
    add("EDatabaseError", 14, AllKinds,
        {"Поле '%f' не найдено",
         "%t: Набор данных не в режиме редактирования или вставки",
         "Нарушение ограничения PRIMARY KEY \"PK_%t\". Не удается вставить повторяющийся ключ в объект \"dbo.%T\". Повторяющееся значение ключа: (%n).",
         "Транзакция (идентификатор процесса %N) вызвала взаимоблокировку ресурсов блокировка с другим процессом и была выбрана в качестве жертвы. Запустите транзакцию повторно.",
         "Истекло время ожидания блокировки запроса",
         "Не удалось подключиться к серверу \"%S\": соединение разорвано",
         "Поле '%f' должно иметь значение",
         "Невозможно изменить запись: она изменена другим пользователем"},
        {"DB.DatabaseErrorFmt:2730", "DB.TDataSet.CheckBrowseMode:11020", "DB.TDataSet.Post:11310",
         "ADODB.TCustomADODataSet.InternalPost:4480"});
    add("EConvertError", 8, AllKinds,
        {"Ошибка преобразования \"%b\" в дату",
         "'%b' не является допустимым целым числом",
         "'%b' не является допустимой датой",
         "'%b' не является допустимым числом с плавающей точкой",
         "Ошибка преобразования \"%b\" в число: недопустимый разделитель"},
        {"SysUtils.ConvertErrorFmt:1841", "SysUtils.StrToInt:4511"});
    add("EOleException", 6, Ui | Worker | Server,
        {"Неверное имя класса",
         "Не удается получить свойство Range класса Worksheet",
         "Сервер RPC недоступен",
         "Операция не может быть выполнена, так как объект закрыт",
         "Вызов был отклонен получателем"},
        {"ComObj.OleErrorFmt", "ComObj.DispatchInvokeError:1802", "ComObj.DispatchInvoke:1843",
         "ComObj.VarDispInvoke"});
    add("EAbort", 4, Ui | Worker,
        {"Операция прервана", "Операция отменена пользователем"},
        {"SysUtils.Abort:4321"});
    add("EDocumentError", 9, Ui | Worker | Server,
        {"Не удалось сохранить документ «%c №%n»",
         "Документ «%c №%n» заблокирован пользователем %u",
         "Документ «%c №%n от %d» уже проведён",
         "Недостаточно товара «%i» на складе «%s»: требуется %N, доступно %N",
         "Срок действия договора №%n с контрагентом %k истёк %d",
         "Не заполнен контрагент в документе «%c №%n»"},
        {"DocCore.RaiseDocError:57"});
    add("EIdSocketError", 4, Worker | Server | Replication,
        {"Ошибка сокета # 10054 Удаленный хост принудительно разорвал существующее подключение.",
         "Ошибка сокета # 10061 Подключение не установлено, т.к. конечный компьютер отверг запрос на подключение.",
         "Ошибка сокета # 10060 Время ожидания соединения истекло."},
        {"IdStack.TIdStack.RaiseSocketError:1024", "IdStackWindows.TIdStackWindows.Connect:1350",
         "IdIOHandlerStack.TIdIOHandlerStack.ConnectClient:312"});
    add("EIdConnClosedGracefully", 2, Server | Replication,
        {"Соединение закрыто корректно."},
        {"IdIOHandler.TIdIOHandler.ReadFromSource:1744", "IdIOHandler.TIdIOHandler.ReadBytes:1102"});
    add("EInOutError", 2, AllKinds,
        {"Ошибка ввода-вывода 32", "Ошибка ввода-вывода 5", "Ошибка ввода-вывода 103"},
        {"System.@InOutResChk"});
    add("EFOpenError", 3, AllKinds,
        {"Невозможно открыть файл \"%p\". Процесс не может получить доступ к файлу, так как этот файл занят другим процессом"},
        {"Classes.TFileStream.Create:8903"});
    add("EListError", 3, AllKinds,
        {"Индекс списка вне допустимого диапазона (%N)"},
        {"Classes.TList.Error:2985", "Classes.TList.Get:3021"});
    add("EInvalidPointer", 1, AllKinds, {"Недопустимая операция с указателем"},
        {"System.@FreeMem", "System.TObject.FreeInstance:11570"});
    // An empty raise-site list gives a template whose RaiseSite has no frames, and EOutOfMemory
    // below does the same.
    add("EZeroDivide", 1, Ui | Worker | Server, {"Деление с плавающей точкой на ноль"}, {});
    add("EVariantTypeCastError", 2, AllKinds,
        {"Невозможно преобразовать вариант типа (Null) в тип (Double)",
         "Невозможно преобразовать вариант типа (String) в тип (Date)"},
        {"Variants.VarCastError:1260", "Variants._VarToReal"});
    add("EOutOfMemory", 1, AllKinds, {"Недостаточно памяти"}, {});
    add("EReplicationError", 7, Service | Replication,
        {"Пакет репликации %n не может быть применён: нарушена последовательность (ожидался %n)",
         "Конфликт репликации в таблице %t: запись %n изменена на обоих узлах",
         "Узел %S не отвечает, пакет %n поставлен в очередь повторно"},
        {"ReplCore.ReplError:44"});
    add("EAccessDenied", 3, Ui | Server,
        {"Недостаточно прав для выполнения операции «%c»: пользователь %u",
         "Пользователь %u заблокирован администратором"},
        {"Security.TAccessManager.Deny:212"});
}

// Fills the call-stack pieces. Domains and Bases hold lists of frames per thread kind, ModalLoop
// holds one more list, NetDomains holds groups of exception names, messages and Net frames, and
// NetInterop holds a single frame list. Each assignment replaces the whole per-kind entry.
void AddStacks(TZNLogCatalog &ACatalog)
{
    auto &domains = ACatalog.Domains;
    // The Ui kind gets five lists, Worker and Server three each, and Service and Replication two
    // each. Names with a T class part also get a Component; for example,
    // "OrderDM.TOrderDM.qOrdersBeforePost" gives "TOrderDM#ctDataModule".
    domains[Index(TZNThreadKind::Ui)] = {
        Frames({"OrderDM.TOrderDM.qOrdersBeforePost:212", "OrderDM.TOrderDM.ApplyOrderUpdates:388",
                "OrderService.TOrderService.CheckStock:145", "OrderService.TOrderService.ReserveGoods:233",
                "OrderService.TOrderService.PostDocument:301", "OrderService.TOrderService.Save:96",
                "Orders.TOrderForm.ValidateLines:377", "Orders.TOrderForm.SaveOrder:402",
                "Orders.TOrderForm.SaveClick:418"}),
        Frames({"StockDM.TStockDM.qRemainsCalcFields:97", "StockDM.TStockDM.OpenRemains:154",
                "StockCalc.TStockCalculator.CalcBatch:512", "StockCalc.TStockCalculator.Recalc:588",
                "Invoices.TInvoiceService.CheckRemains:187", "Invoices.TInvoiceService.Post:240",
                "Invoices.TInvoiceService.MakeWaybill:318", "WaybillForm.TWaybillForm.PostWaybill:251",
                "WaybillForm.TWaybillForm.btnPostClick:265"}),
        Frames({"ReportDM.TReportDM.qReportAfterOpen:64", "ReportDM.TReportDM.PrepareDataset:81",
                "frxClass.TfrxReport.PrepareReport", "ReportEngine.TReportEngine.FillSheet:577",
                "ReportEngine.TReportEngine.BuildReport:640", "ExcelExport.TExcelExporter.WriteSheet:133",
                "ExcelExport.TExcelExporter.Execute:98", "Reports.TReportForm.RunReport:176",
                "Reports.TReportForm.btnPrintClick:190"}),
        Frames({"Security.TAccessManager.LoadRoles:131", "Security.TAccessManager.CheckRight:77",
                "Session.TSessionManager.Connect:112", "Session.TSessionManager.Login:58",
                "LoginForm.TLoginForm.TryLogin:129", "LoginForm.TLoginForm.btnOKClick:144"}),
        Frames({"RefDM.TRefDM.qClientsAfterScroll:188", "RefDM.TRefDM.LoadCounterparties:220",
                "RefCache.TRefCache.GetItem:41", "RefCache.TRefCache.Refresh:75",
                "Counterparties.TCounterpartyFrame.CheckINN:92",
                "Counterparties.TCounterpartyForm.edINNExit:156"}),
    };
    domains[Index(TZNThreadKind::Worker)] = {
        Frames({"RefDM.TRefDM.LoadCounterparties:220", "RefCache.TRefCache.Refresh:75",
                "RefCache.TRefCache.RefreshAll:102", "BackgroundTasks.TRefreshTask.Run:64",
                "BackgroundTasks.TTaskQueue.ExecuteNext:141"}),
        Frames({"PriceImport.TPriceParser.ParseLine:233", "PriceImport.TPriceParser.LoadFromFile:187",
                "PriceImport.TPriceImporter.ImportPrices:120", "BackgroundTasks.TExchangeTask.Run:97",
                "BackgroundTasks.TTaskQueue.ExecuteNext:141"}),
        Frames({"MailSender.TSmtpClient.Send:301", "MailSender.TMailSender.SendReport:88",
                "BackgroundTasks.TMailTask.Run:52", "BackgroundTasks.TTaskQueue.ExecuteNext:141"}),
    };
    domains[Index(TZNThreadKind::Server)] = {
        Frames({"ServerDM.TServerDM.ExecSQL:402", "ServerDM.TServerDM.OpenQuery:371",
                "OrderService.TOrderService.CheckStock:145", "OrderService.TOrderService.PostDocument:301",
                "OrderService.TOrderService.Save:96", "RequestHandlers.TOrderHandler.HandlePost:188",
                "ServerMethods.TServerMethods.Dispatch:612", "ServerMethods.TServerMethods.ExecuteRequest:812"}),
        Frames({"ServerDM.TServerDM.OpenQuery:371", "StockCalc.TStockCalculator.CalcBatch:512",
                "StockCalc.TStockCalculator.Recalc:588", "RequestHandlers.TStockHandler.HandleGet:95",
                "ServerMethods.TServerMethods.Dispatch:612", "ServerMethods.TServerMethods.ExecuteRequest:812"}),
        Frames({"Security.TAccessManager.LoadRoles:131", "Security.TAccessManager.CheckRight:77",
                "ServerSession.TServerSession.Authenticate:203", "RequestHandlers.TLoginHandler.HandlePost:61",
                "ServerMethods.TServerMethods.Dispatch:612", "ServerMethods.TServerMethods.ExecuteRequest:812"}),
    };
    domains[Index(TZNThreadKind::Service)] = {
        Frames({"ServerDM.TServerDM.Connect:77", "ServerDM.TServerDM.DataModuleCreate:41",
                "AppService.TAppService.StartListeners:133", "AppService.TAppService.ServiceExecute:160",
                "AppService.TAppService.ServiceStart:98"}),
        Frames({"ServerDM.TServerDM.ExecSQL:402", "Maintenance.TMaintenance.PurgeOldSessions:58",
                "Maintenance.TMaintenance.Run:33", "AppService.TAppService.OnTimer:188",
                "AppService.TAppService.ServiceExecute:160"}),
    };
    domains[Index(TZNThreadKind::Replication)] = {
        Frames({"ReplPacket.TReplPacket.ReadRecord:260", "ReplPacket.TReplPacket.LoadFromStream:301",
                "ReplApplier.TReplApplier.ApplyRecord:198", "ReplApplier.TReplApplier.ApplyTable:220",
                "ReplApplier.TReplApplier.ApplyPacket:174", "ReplTransport.TReplTransport.Receive:133",
                "ReplThread.TReplicationThread.ProcessQueue:260", "ReplThread.TReplicationThread.Execute:71"}),
        Frames({"ReplPacket.TReplPacket.WriteRecord:342", "ReplPacket.TReplPacket.SaveToStream:377",
                "ReplCollector.TReplCollector.CollectTable:151", "ReplCollector.TReplCollector.BuildPacket:96",
                "ReplTransport.TReplTransport.Send:98", "ReplThread.TReplicationThread.ProcessQueue:260",
                "ReplThread.TReplicationThread.Execute:71"}),
    };

    auto &bases = ACatalog.Bases;
    // Ui has three base lists and every other kind exactly one. Frames such as
    // "Controls.TControl.Perform" carry no line number, because their text has no colon.
    bases[Index(TZNThreadKind::Ui)] = {
        Frames({"Controls.TControl.Click:7054", "StdCtrls.TButton.Click:4502", "StdCtrls.TButton.CNCommand:4540",
                "Controls.TControl.WndProc:7321", "Controls.TWinControl.WndProc:9871",
                "StdCtrls.TButtonControl.WndProc:4262", "Controls.TControl.Perform", "Controls.DoControlMsg:9112",
                "Controls.TWinControl.WMCommand:10115", "Forms.TCustomForm.WndProc:3898",
                "Controls.TWinControl.MainWndProc:9800", "Classes.StdWndProc:12960",
                "Forms.TApplication.ProcessMessage:10297", "Forms.TApplication.HandleMessage:10390",
                "Forms.TApplication.Run:10528"}),
        Frames({"Forms.TForm.Click", "Controls.TControl.WndProc:7321", "Controls.TWinControl.WndProc:9871",
                "Forms.TCustomForm.WndProc:3898", "Controls.TWinControl.MainWndProc:9800",
                "Classes.StdWndProc:12960", "Forms.TApplication.ProcessMessage:10297",
                "Forms.TApplication.HandleMessage:10390", "Forms.TApplication.Run:10528"}),
        Frames({"Classes.TBasicAction.Execute:13130", "ActnList.TContainedAction.Execute:420",
                "Menus.TMenuItem.Click:2460", "Menus.TMenu.DispatchCommand:3080", "Forms.TCustomForm.WMCommand",
                "Controls.TControl.WndProc:7321", "Controls.TWinControl.WndProc:9871",
                "Forms.TCustomForm.WndProc:3898", "Controls.TWinControl.MainWndProc:9800",
                "Classes.StdWndProc:12960", "Forms.TApplication.ProcessMessage:10297",
                "Forms.TApplication.HandleMessage:10390", "Forms.TApplication.Run:10528"}),
    };
    bases[Index(TZNThreadKind::Worker)] = {
        Frames({"BackgroundTasks.TWorkerThread.RunTask:187", "BackgroundTasks.TWorkerThread.ProcessQueue:198",
                "BackgroundTasks.TWorkerThread.Execute:212", "Classes.ThreadProc:14260",
                "System.ThreadWrapper:23542"}),
    };
    bases[Index(TZNThreadKind::Server)] = {
        Frames({"IdCustomHTTPServer.TIdCustomHTTPServer.DoCommandGet:1712",
                "IdCustomHTTPServer.TIdCustomHTTPServer.DoExecute:2005", "IdContext.TIdContext.Run:142",
                "IdTask.TIdTask.DoRun:138", "IdThread.TIdThread.Execute:396", "Classes.ThreadProc:14260",
                "System.ThreadWrapper:23542"}),
    };
    bases[Index(TZNThreadKind::Service)] = {
        Frames({"SvcMgr.TServiceThread.Execute:1490", "Classes.ThreadProc:14260", "System.ThreadWrapper:23542"}),
    };
    bases[Index(TZNThreadKind::Replication)] = {
        Frames({"Classes.ThreadProc:14260", "System.ThreadWrapper:23542"}),
    };
    // Follows the user interface stack without its Application.Run frame.
    ACatalog.ModalLoop = Frames({
        "Forms.TCustomForm.ShowModal:7490", "MainForm.TMainForm.OpenDocument:512",
        "MainForm.TMainForm.actOpenExecute:530", "Classes.TBasicAction.Execute:13130",
        "ActnList.TContainedAction.Execute:420", "Menus.TMenuItem.Click:2460", "Menus.TMenu.DispatchCommand:3080",
        "Forms.TCustomForm.WMCommand", "Controls.TControl.WndProc:7321", "Controls.TWinControl.WndProc:9871",
        "Forms.TCustomForm.WndProc:3898", "Controls.TWinControl.MainWndProc:9800", "Classes.StdWndProc:12960",
        "Forms.TApplication.ProcessMessage:10297", "Forms.TApplication.HandleMessage:10390",
        "Forms.TApplication.Run:10528"});

    // Each group is written as three members: the exception names, the messages and the frames,
    // all converted. Frames from application code carry "|file|line", while framework frames carry
    // only their call text.
    ACatalog.NetDomains = {
        {Convert({"System.Data.SqlClient.SqlException"}),
         Convert({"Нарушение ограничения UNIQUE KEY \"UQ_%t_Number\". Не удается вставить повторяющийся ключ в объект \"dbo.%T\".",
                  "Время ожидания выполнения истекло. Время ожидания истекло до завершения операции, или сервер не отвечает."}),
         NetFrames({"System.Data.SqlClient.SqlConnection.OnError(SqlException exception, Boolean breakConnection, Action`1 wrapCloseInAction)",
                    "System.Data.SqlClient.TdsParser.TryRun(RunBehavior runBehavior, SqlCommand cmdHandler, SqlDataReader dataStream, BulkCopySimpleResultSet bulkCopyHandler, TdsParserStateObject stateObj, Boolean& dataReady)",
                    "System.Data.SqlClient.SqlCommand.RunExecuteNonQueryTds(String methodName, Boolean async, Int32 timeout, Boolean asyncWrite)",
                    "System.Data.SqlClient.SqlCommand.ExecuteNonQuery()",
                    "Corvane.Data.SqlRepository`1.Update(T entity)|C:\\src\\Corvane\\Data\\SqlRepository.cs|142",
                    "Corvane.Orders.OrderService.Save(Order order)|C:\\src\\Corvane\\Orders\\OrderService.cs|88",
                    "Corvane.Orders.OrderFacade.SaveOrder(Int32 orderId, String payload)|C:\\src\\Corvane\\Orders\\OrderFacade.cs|54"})},
        {Convert({"System.NullReferenceException", "System.InvalidOperationException"}),
         Convert({"Ссылка на объект не указывает на экземпляр объекта.", "Последовательность не содержит элементов"}),
         NetFrames({"System.Linq.Enumerable.First[TSource](IEnumerable`1 source)",
                    "Corvane.Pricing.PriceCalculator.GetBasePrice(Int32 itemId, DateTime date)|C:\\src\\Corvane\\Pricing\\PriceCalculator.cs|64",
                    "Corvane.Pricing.PriceCalculator.ApplyDiscounts(PriceRequest request, Decimal basePrice)|C:\\src\\Corvane\\Pricing\\PriceCalculator.cs|112",
                    "Corvane.Pricing.PriceCalculator.Calculate(PriceRequest request)|C:\\src\\Corvane\\Pricing\\PriceCalculator.cs|31",
                    "Corvane.Pricing.PricingFacade.GetPrice(Int32 itemId, Int32 clientId, Double quantity)|C:\\src\\Corvane\\Pricing\\PricingFacade.cs|40"})},
        {Convert({"System.IO.FileNotFoundException", "System.IO.IOException"}),
         Convert({"Не удалось найти файл \"%p\".",
                  "Процесс не может получить доступ к файлу \"%p\", так как этот файл используется другим процессом."}),
         NetFrames({"System.IO.__Error.WinIOError(Int32 errorCode, String maybeFullPath)",
                    "System.IO.FileStream.Init(String path, FileMode mode, FileAccess access, Int32 rights, Boolean useRights, FileShare share, Int32 bufferSize, FileOptions options, SECURITY_ATTRIBUTES secAttrs, String msgPath, Boolean bFromProxy, Boolean useLongPath, Boolean checkHost)",
                    "System.IO.File.ReadAllText(String path)",
                    "Corvane.Exchange.PriceImporter.Load(String fileName)|C:\\src\\Corvane\\Exchange\\PriceImporter.cs|77",
                    "Corvane.Exchange.PriceImporter.Run(ImportOptions options)|C:\\src\\Corvane\\Exchange\\PriceImporter.cs|35"})},
        {Convert({"System.Net.WebException"}),
         Convert({"Удаленный сервер возвратил ошибку: (500) Внутренняя ошибка сервера.",
                  "Невозможно соединиться с удаленным сервером"}),
         NetFrames({"System.Net.HttpWebRequest.GetResponse()",
                    "Corvane.Exchange.EdoClient.Post(String url, Byte[] body)|C:\\src\\Corvane\\Exchange\\EdoClient.cs|150",
                    "Corvane.Exchange.EdoClient.SendDocument(Document doc)|C:\\src\\Corvane\\Exchange\\EdoClient.cs|120",
                    "Corvane.Exchange.EdoClient.SendPending()|C:\\src\\Corvane\\Exchange\\EdoClient.cs|77"})},
    };
    // Holds four Net frames; only the last has a file and a line, which NetFrame splits off at its
    // bars.
    ACatalog.NetInterop = NetFrames({
        "System.RuntimeMethodHandle.InvokeMethod(Object target, Object[] arguments, Signature sig, Boolean constructor)",
        "System.Reflection.RuntimeMethodInfo.UnsafeInvokeInternal(Object obj, Object[] parameters, Object[] arguments)",
        "System.Reflection.RuntimeMethodInfo.Invoke(Object obj, BindingFlags invokeAttr, Binder binder, Object[] parameters, CultureInfo culture)",
        "Corvane.Interop.ComBridge.Invoke(String method, Object[] args)|C:\\src\\Corvane\\Interop\\ComBridge.cs|211"});
}

// Fills every text and value list of the catalog from UTF-8 literals through Convert, so the order
// of each list is kept. InfoMessages is filled per thread kind through Index; the other members
// are single lists.
void AddTexts(TZNLogCatalog &ACatalog)
{
    auto &info = ACatalog.InfoMessages;
    // Ui gets ten messages, Worker five, Server six, Service five and Replication four.
    info[Index(TZNThreadKind::Ui)] = Convert({
        "Пользователь %u вошёл в систему",
        "Открыта форма «%c»",
        "Документ «%c №%n» сохранён",
        "Документ «%c №%n от %d» проведён",
        "Отчёт «Остатки товаров на складе» сформирован за %N,%N с",
        "Печать документа «%c №%n» на принтер \"HP LaserJet 400\"",
        "Запуск приложения %m, версия %v",
        "Изменены настройки пользователя",
        "Найдено записей: %n",
        "Товар «%i» добавлен в документ «%c №%n»",
    });
    // ASCII-only entries such as "Refresh cache: %n items in %n ms" pass through the conversion
    // byte for byte.
    info[Index(TZNThreadKind::Worker)] = Convert({
        "Справочник «Номенклатура» обновлён: %n записей",
        "Загружен прайс-лист \"%p\": %n позиций",
        "Фоновая задача завершена за %n мс",
        "Отправлено писем: %N",
        "Refresh cache: %n items in %n ms",
    });
    info[Index(TZNThreadKind::Server)] = Convert({
        "Запрос POST /api/orders выполнен за %n мс",
        "Запрос GET /api/stock?store=%N выполнен за %n мс",
        "Пользователь %u подключился с адреса 10.0.%N.%N",
        "Сессия пользователя %u закрыта по таймауту",
        "Connection pool: %N active, %N idle",
        "Медленный запрос (%n мс): select * from %t where ID = %n",
    });
    info[Index(TZNThreadKind::Service)] = Convert({
        "Служба запущена, версия %v",
        "Очистка устаревших сессий: удалено %N",
        "Подключение к базе данных %S установлено",
        "Резервное копирование завершено",
        "Heartbeat: memory %n KB, handles %n",
    });
    info[Index(TZNThreadKind::Replication)] = Convert({
        "Пакет репликации %n применён: %N таблиц, %n записей",
        "Получен пакет репликации %n (%n байт) от узла %S",
        "Очередь репликации пуста",
        "Узел %S: задержка репликации %N мин",
    });
    ACatalog.InfoTexts = Convert({
        "Сохранение документа «%c №%n»",
        "Проведение документа «%c №%n от %d»",
        "Пользователь нажал кнопку «Сохранить»",
        "Открытие формы «%c»",
        "Повторная попытка %N из 5",
        "Обработка пакета %n",
        "Контрагент: %k",
        "Склад: «%s»",
        "Загрузка прайс-листа из файла %p",
        "Формирование отчёта «Остатки товаров на складе» за %d",
        "Расчёт себестоимости за %d",
        "Подключение к серверу %S",
        "Выполнение запроса к таблице %t",
        "Товар «%i», количество %N",
        "Печать документа «%c №%n»",
        "Ошибка при закрытии смены, касса №%N",
        "Экспорт в Excel",
        "Обновление справочника «Номенклатура» — %n записей",
        "Комментарий пользователя: '%r'",
    });
    // Every context ends with ": ", and the conversion keeps these as the same two bytes.
    ACatalog.ErrorContexts = Convert({
        "Ошибка при сохранении документа «%c №%n»: ",
        "Ошибка при проведении документа «%c №%n от %d»: ",
        "Не удалось выполнить операцию «%c»: ",
        "Ошибка при загрузке справочника «Контрагенты»: ",
        "Ошибка при формировании отчёта «Остатки товаров на складе»: ",
        "Ошибка обработки запроса пользователя %u: ",
        "Сбой при обмене с сервером %S: ",
        "Ошибка выполнения запроса к таблице %t: ",
    });
    ACatalog.PlainTexts = Convert({
        "----- Запуск %m, версия %v -----",
        "----- Остановка %m -----",
        "Log opened",
        "Журнал переоткрыт",
        "Heartbeat",
    });
    // Parameter templates in Name=value form: text values sit inside apostrophes, while numbers
    // and the Active flags do not.
    ACatalog.Params = Convert({
        "DocID=%n", "OrderID=%n", "ClientID=%n", "ItemID=%n", "UserName='%u'", "DocDate='%d'",
        "Amount=%x", "Qty=%N", "Comment='%r'", "Mode=%N", "Store='%s'", "Counterparty='%k'",
        "SQL='%q'", "FileName='%p'", "PacketNo=%n", "Table='%t'", "Flags=$%N", "Active=True",
        "Active=False", "Item='%i'", "Kind='%c'", "Field='%f'", "Value='%b'",
    });
    // The doubled apostrophes are kept exactly as written. The Cyrillic store name inside one
    // query is converted like any other text.
    ACatalog.Sql = Convert({
        "select o.ID, o.DOC_NUMBER, o.DOC_DATE, o.CLIENT_ID, o.AMOUNT from ORDERS o where o.ID = :ID",
        "update STOCK set QUANTITY = QUANTITY - :QTY where ITEM_ID = :ITEM_ID and STORE_ID = :STORE_ID",
        "select * from CLIENTS where INN = :INN and STATE <> ''D''",
        "insert into ORDER_LINES (ORDER_ID, ITEM_ID, QUANTITY, PRICE) values (:ORDER_ID, :ITEM_ID, :QUANTITY, :PRICE)",
        "select s.ITEM_ID, sum(s.QUANTITY) from STOCK s join STORES st on st.ID = s.STORE_ID where st.NAME = ''Основной склад'' group by s.ITEM_ID",
        "delete from REPL_QUEUE where PACKET_NO < :PACKET_NO",
    });
    ACatalog.Tokens = Convert({"0", "1", "2", "-", "A", "R", "W", "S1", "ok", "$0A", "rq"});
    // Each entry pairs a converted name with an ASCII login. The logins and the Latin names such
    // as "USER1" skip ZNToCp1251, which yields the same bytes because ZNToCp1251 keeps printable
    // ASCII unchanged.
    ACatalog.Users = {
        {ZNToCp1251("ИВАНОВ"), "ivanov"},       {ZNToCp1251("ПЕТРОВА"), "petrova"},
        {ZNToCp1251("СИДОРОВ"), "sidorov"},     {ZNToCp1251("КУЗНЕЦОВА"), "kuznetsova"},
        {ZNToCp1251("СМИРНОВ"), "smirnov"},     {ZNToCp1251("ЁЛКИН"), "yolkin"},
        {ZNToCp1251("ВОРОБЬЁВА"), "vorobyova"}, {"USER1", "user1"},
        {"USER2", "user2"},                     {"ADMIN", "admin"},
        {"KASSA1", "kassa1"},                   {"OPERATOR3", "operator3"},
    };
    ACatalog.Items = Convert({
        "Бумага офисная А4", "Картридж HP 85A", "Кофе молотый 250 г", "Степлер №24",
        "Папка-регистратор 75 мм", "Ручка шариковая синяя", "Масло подсолнечное 1 л", "Сахар-песок 1 кг",
        "Чай чёрный листовой", "Шампунь «Свежесть» 400 мл", "Ёлочная гирлянда 5 м", "Мыло хозяйственное",
    });
    ACatalog.Stores = Convert({"Основной склад", "Склад №2", "Магазин на Ленина", "Розничный склад", "Склад брака"});
    ACatalog.Documents = Convert({
        "Счёт", "Накладная", "Заказ покупателя", "Счёт-фактура", "Акт сверки", "Возврат от покупателя",
        "Перемещение", "Приходный ордер",
    });
    ACatalog.Counterparties = Convert({
        "ООО «Ромашка»", "ИП Сергеев А. В.", "АО «Северный ветер»", "ЗАО \"Техснаб\"", "ООО \"Вектор-М\"",
        "ООО «Ёлки-Палки»",
    });
    ACatalog.Fields = Convert({"ORDER_ID", "PRICE", "QUANTITY", "DOC_DATE", "CLIENT_ID", "NAME", "INN", "STORE_ID",
                               "AMOUNT", "DISCOUNT"});
    ACatalog.Tables = Convert({"ORDERS", "ORDER_LINES", "STOCK", "CLIENTS", "REPL_QUEUE", "PRICES", "DOCUMENTS",
                               "USERS"});
    ACatalog.Servers = Convert({"SRV-DB01", "srv-db02.office.local", "10.0.12.5", "SRV-APP01"});
    // Each "\\" in the source is one backslash in the text, so the network path starts with two.
    // The Cyrillic file names are converted, and the rest stays ASCII.
    ACatalog.Paths = Convert({
        "C:\\Exchange\\in\\price_0412.xml", "\\\\srv-files\\docs\\Счёт_123.pdf", "D:\\Reports\\Остатки.xlsx",
        "C:\\ProgramData\\Corvane\\client.ini", "C:\\Users\\user1\\AppData\\Local\\Temp\\rep4F2A.tmp",
    });
    ACatalog.BadValues = Convert({"12,5", "31.02.2023", "abc", "1 200", "NULL", "12.5.", "0x1F", "01/13/2023", "",
                                  "двенадцать"});
    // The comments mix Cyrillic, ASCII punctuation, the № sign and an em dash, all of them inside
    // the subset that Cp1251Byte accepts.
    ACatalog.Comments = Convert({
        "оплата по счёту", "доставка до 15:00", "самовывоз", "возврат брака", "перерасчёт цен", "не звонить",
        "срочно!", "по договору №17 от 01.02.2021", "клиент просил \"без пакета\"", "пересорт — уточнить у склада",
    });
    ACatalog.DeskRoles = Convert({"KASSA", "SKLAD", "BUH", "OFFICE", "MANAGER"});
}

// Runs the three fill steps on one catalog. They write separate members, so their order does not
// change the result.
TZNLogCatalog BuildCatalog()
{
    TZNLogCatalog catalog;
    AddExceptions(catalog);
    AddStacks(catalog);
    AddTexts(catalog);
    return catalog;
}

} // namespace

// Decodes UTF-8 one sequence at a time and replaces each code point with its single byte from
// Cp1251Byte. The result is therefore never longer than the input, and the reserve is enough. Only
// one-, two- and three-byte sequences are read. Example: "Ж" is D0 96; the lead 0xD0 gives length
// 2 and code 0x10, then (0x10 << 6) | 0x16 = 0x416, which becomes 0xC6.
std::string ZNToCp1251(std::string_view AUtf8)
{
    std::string result;
    result.reserve(AUtf8.size());
    std::size_t i = 0;
    while (i < AUtf8.size()) {
        const auto lead = static_cast<unsigned char>(AUtf8[i]);
        std::size_t length = 1;
        char32_t code = lead;
        // A lead from 0xE0 to 0xEF starts three bytes and keeps four of its bits. For "№", which
        // is E2 84 96, the code goes from 0x2 to 0x84 to 0x2116, and Cp1251Byte maps that to 0xB9.
        if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            throw std::logic_error("unsupported UTF-8 sequence");
        }
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end of the text throws instead of indexing past it.
        if (i + length > AUtf8.size())
            throw std::logic_error("truncated UTF-8 sequence");
        // Each continuation byte shifts the code left by six bits and adds its own low six bits.
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(AUtf8[i + k]) & 0x3Fu);
        // Cp1251Byte throws for anything it cannot map, and the partly built result is dropped
        // with the exception.
        result.push_back(static_cast<char>(Cp1251Byte(code)));
        i += length;
    }
    return result;
}

// Built on the first call through a function-local static. The language runs BuildCatalog once,
// makes other threads that call meanwhile wait for it, and tries again on the next call if it
// throws. Every later call returns the same object.
const TZNLogCatalog &ZNLogCatalog()
{
    static const TZNLogCatalog catalog = BuildCatalog();
    return catalog;
}
