package vellumark.malvoc;

/**
 * The bridge's class as a caller that declares the methods static writes it.
 * The native functions never use their second parameter (object or class),
 * so the same library serves this form and the one the header is made from.
 */
public class Malvoc {
    static {
        System.loadLibrary("Malvoc");
    }

    public static native int init();

    public static native int release();

    public static native int traceInit(String folder, int level);

    public static native String retriveCert();

    public static native String retrivePin(String url, String user, String password, String otpType);

    public static native int saveCertsToFile(String tokenOrUrl, String cert, String slotOrUser, String pinOrPassword,
                                      String outPath, String otpType);

    public static native int GetTimeMark(String file, String policy, int digestSelector, String tsaUrl, String tsaUser,
                                  String tsaPassword, String outPath, String proxyHost, String proxyPort,
                                  String proxyUser, String proxyPassword, String socksHost, String socksPort,
                                  String socksUser, String socksPassword);

    public static native String createSession(String url, String user, String password);

    public static native String closeSession(String url, String user, String password, String session);

    public static native int remotesign(String in, String out, String url, String cert, String user, String password,
                                 String otpPassword, String session, int detached, String otpType);
}
